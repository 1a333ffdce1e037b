#pragma once

#include "service/xml_node.h"

#include <QString>
#include <memory>

// An XML document for the service's requests and answers, on pugixml. Parsing never
// validates, never loads a DTD or an external entity, and drops text nodes that hold only
// whitespace; selections are XPath 1.0. No parser error ever reaches the caller: failures
// give false, null handles, empty strings or -1.
class XmlDocument
{
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Discards the current document and starts an empty one.
    bool Create();
    // An empty document with the declaration version="1.0" encoding="UTF-8" and a root
    // element named `rootName`.
    bool CreateWithRoot(const QString& rootName);
    // True when `text` parsed as a document with a root element; otherwise the document is
    // left empty.
    bool LoadXml(const QString& text);

    XmlNode GetRoot() const;
    // Evaluated with the root element as context.
    XmlNode SelectSingle(const QString& path) const;
    XmlNodeList SelectNodes(const QString& path) const;
    // A new element without namespace, not attached until AppendChild.
    XmlNode CreateElement(const QString& name);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
