#pragma once

#include <QString>
#include <vector>

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
} // namespace pugi

// A handle to a node of an XmlDocument: an element, an attribute, a processing
// instruction or a text node. It may be null; every operation below accepts a null handle
// and then gives its failure value. A handle is valid as long as its document lives and
// the node has not been replaced (LoadXml, Create).
class XmlNode
{
public:
    XmlNode() = default;
    bool IsNull() const { return !m_node && !m_attribute; }
    explicit operator bool() const { return !IsNull(); }

    // For the XML layer's own use.
    pugi::xml_node_struct* NodeStruct() const { return m_node; }
    pugi::xml_attribute_struct* AttributeStruct() const { return m_attribute; }
    static XmlNode FromNode(pugi::xml_node_struct* node);
    static XmlNode FromAttribute(pugi::xml_attribute_struct* attribute);

private:
    pugi::xml_node_struct* m_node = nullptr;
    pugi::xml_attribute_struct* m_attribute = nullptr;
};

// The result of a selection: an ordered list of nodes, or null.
class XmlNodeList
{
public:
    XmlNodeList() = default; // null
    explicit XmlNodeList(std::vector<XmlNode> nodes) : m_valid(true), m_nodes(std::move(nodes)) {}
    bool IsNull() const { return !m_valid; }

    int Length() const { return m_valid ? static_cast<int>(m_nodes.size()) : -1; }
    XmlNode Item(int index) const;

private:
    bool m_valid = false;
    std::vector<XmlNode> m_nodes;
};

// Node operations. `path` is an XPath 1.0 expression evaluated with `node` as context.
XmlNode SelectChild(XmlNode node, const QString& path);
XmlNodeList SelectChildren(XmlNode node, const QString& path);
// The first child element whose local name is `name`, whatever its prefix or namespace.
XmlNode GetChild(XmlNode node, const QString& name);
void AppendChild(XmlNode parent, XmlNode child);
// The node's text content; `defaultText` (when not null) replaces an empty text.
QString GetNodeText(XmlNode node, const char* defaultText);
// The leading decimal integer of the node's text (after blanks and a sign; 0 when the text
// starts otherwise); `defaultValue` when the text is empty.
int GetNodeInt(XmlNode node, int defaultValue);
bool SetNodeText(XmlNode node, const QString& text);
bool SetAttribute(XmlNode element, const QString& name, const QString& value,
                  const QString& prefix = {}, const QString& namespaceUri = {});
// The node and its subtree as compact XML: no declaration, no added whitespace, attributes
// in the order they were set, empty elements as <name/>.
QString GetXml(XmlNode node);
int ListLength(const XmlNodeList& list);
// Callers stay inside 0 <= index < ListLength(list); outside it the handle is null.
XmlNode ListItem(const XmlNodeList& list, int index);
