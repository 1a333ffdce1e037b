#pragma once

// Internal to the XML layer: XPath selection shared by the document and node operations.

#include "service/xml_node.h"

#include <optional>
#include <vector>

// All nodes that `path` selects with `context` as context node, in document order, or
// nothing when the expression or the context is unusable. With `firstOnly` at most one.
std::optional<std::vector<XmlNode>> SelectFrom(XmlNode context, const QString& path,
                                               bool firstOnly);
