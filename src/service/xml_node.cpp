#include "service/xml_node.h"

#include "service/xml_select.h"

#include <QRegularExpression>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <utility>

namespace {

pugi::xml_node Node(XmlNode n)
{
    return pugi::xml_node(n.NodeStruct());
}

pugi::xml_attribute Attribute(XmlNode n)
{
    return pugi::xml_attribute(n.AttributeStruct());
}

std::string Utf8(const QString& s)
{
    return s.toStdString();
}

// Text for a node's content or an attribute's value. The tree holds NUL-terminated
// strings, so a NUL would silently cut the rest off; it becomes U+FFFD like every other
// character that XML cannot carry (see Escape).
std::string TextUtf8(QString s)
{
    s.replace(QChar(0), QChar(0xFFFD));
    return s.toStdString();
}

QString FromUtf8(const std::string& s)
{
    return QString::fromStdString(s);
}

// The default namespace in scope at an element ("" for none).
std::string DefaultNamespace(pugi::xml_node element)
{
    for (pugi::xml_node n = element; n; n = n.parent()) {
        if (const pugi::xml_attribute xmlns = n.attribute("xmlns")) {
            return xmlns.value();
        }
    }
    return {};
}

// A bare element name as callers pass it ("project"): in XPath 1.0 it selects only
// elements without a namespace. pugixml ignores namespaces, so elements that a default
// namespace declaration puts in a namespace are removed from such a selection afterwards.
bool IsPlainName(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.\\-]*$"));
    return plain.match(path).hasMatch();
}

std::string TextContent(pugi::xml_node node)
{
    if (node.type() != pugi::node_element && node.type() != pugi::node_document) {
        return node.value();
    }
    // Depth-first without recursion: answers from the network may nest deeply.
    std::string text;
    pugi::xml_node cur = node.first_child();
    while (cur) {
        if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) {
            text += cur.value();
        }
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && cur != node && !cur.next_sibling()) {
            cur = cur.parent();
        }
        cur = (cur && cur != node) ? cur.next_sibling() : pugi::xml_node();
    }
    return text;
}

// Writes `text` so that any XML parser reads back what was set. Characters that XML cannot
// carry at all (control characters other than tab, line feed and carriage return, and the
// non-characters U+FFFE and U+FFFF) become U+FFFD, so a document the program writes is
// always well-formed; a carriage return (and in attributes tab and line feed too) is
// written as a reference, which the parser's line-end and blank normalisation leaves alone.
void Escape(std::string& out, const char* text, bool attribute)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == 0xEF && static_cast<unsigned char>(p[1]) == 0xBF &&
            (static_cast<unsigned char>(p[2]) == 0xBE ||
             static_cast<unsigned char>(p[2]) == 0xBF)) {
            out += kReplacement;
            p += 2;
            continue;
        }
        if (c < 0x20) {
            if (c == '\r') {
                out += "&#13;";
            } else if (c == '\t' || c == '\n') {
                if (attribute) {
                    out += c == '\t' ? "&#9;" : "&#10;";
                } else {
                    out += *p;
                }
            } else {
                out += kReplacement;
            }
            continue;
        }
        switch (*p) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            out += '"';
            break;
        default:
            out += *p;
        }
    }
}

void WriteOpening(std::string& out, pugi::xml_node n)
{
    switch (n.type()) {
    case pugi::node_element:
        out += '<';
        out += n.name();
        for (const pugi::xml_attribute a : n.attributes()) {
            out += ' ';
            out += a.name();
            out += "=\"";
            Escape(out, a.value(), true);
            out += '"';
        }
        out += n.first_child() ? ">" : "/>";
        break;
    case pugi::node_pcdata:
        Escape(out, n.value(), false);
        break;
    case pugi::node_cdata:
        out += "<![CDATA[";
        out += n.value();
        out += "]]>";
        break;
    case pugi::node_comment:
        out += "<!--";
        out += n.value();
        out += "-->";
        break;
    case pugi::node_pi:
        out += "<?";
        out += n.name();
        if (*n.value()) {
            out += ' ';
            out += n.value();
        }
        out += "?>";
        break;
    default:
        break;
    }
}

// Compact serialisation without recursion.
std::string Serialise(pugi::xml_node top)
{
    std::string out;
    std::vector<std::pair<pugi::xml_node, bool>> stack{{top, false}};
    while (!stack.empty()) {
        const auto [n, closing] = stack.back();
        stack.pop_back();
        if (closing) {
            out += "</";
            out += n.name();
            out += '>';
            continue;
        }
        const bool container = n.type() == pugi::node_document;
        if (!container) {
            WriteOpening(out, n);
        }
        if (n.type() == pugi::node_element && n.first_child()) {
            stack.emplace_back(n, true);
        }
        if (n.type() == pugi::node_element || container) {
            for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) {
                // The document's holder of unattached elements is no part of its text.
                if (!(container && c.type() == pugi::node_element && !*c.name())) {
                    stack.emplace_back(c, false);
                }
            }
        }
    }
    return out;
}

} // namespace

XmlNode XmlNode::FromNode(pugi::xml_node_struct* node)
{
    XmlNode n;
    n.m_node = node;
    return n;
}

XmlNode XmlNode::FromAttribute(pugi::xml_attribute_struct* attribute)
{
    XmlNode n;
    n.m_attribute = attribute;
    return n;
}

XmlNode XmlNodeList::Item(int index) const
{
    if (!m_valid || index < 0 || index >= static_cast<int>(m_nodes.size())) {
        return {};
    }
    return m_nodes[static_cast<std::size_t>(index)];
}

std::optional<std::vector<XmlNode>> SelectFrom(XmlNode context, const QString& path, bool firstOnly)
{
    const pugi::xml_node node = Node(context);
    if (!node || path.isEmpty()) {
        return std::nullopt;
    }
    try {
        const std::string expression = Utf8(path);
        const pugi::xpath_query query(expression.c_str());
        if (!query || query.return_type() != pugi::xpath_type_node_set) {
            return std::nullopt;
        }
        const bool plain = IsPlainName(path);
        std::vector<XmlNode> found;
        for (const pugi::xpath_node& hit : query.evaluate_node_set(node)) {
            if (hit.attribute()) {
                found.push_back(XmlNode::FromAttribute(hit.attribute().internal_object()));
            } else if (!plain || DefaultNamespace(hit.node()).empty()) {
                found.push_back(XmlNode::FromNode(hit.node().internal_object()));
            }
            if (firstOnly && !found.empty()) {
                break;
            }
        }
        return found;
    } catch (...) {
        return std::nullopt;
    }
}

XmlNode SelectChild(XmlNode node, const QString& path)
{
    const auto found = SelectFrom(node, path, true);
    return found && !found->empty() ? found->front() : XmlNode();
}

XmlNodeList SelectChildren(XmlNode node, const QString& path)
{
    auto found = SelectFrom(node, path, false);
    return found ? XmlNodeList(std::move(*found)) : XmlNodeList();
}

XmlNode GetChild(XmlNode node, const QString& name)
{
    const pugi::xml_node context = Node(node);
    if (!context) {
        return {};
    }
    // What "*[local-name(.) = 'name']" selects, found by walking the children: the first
    // child element whose name after any prefix is `name`. Compiling that query for every
    // lookup made up most of the time of reading a long project list; comparing names
    // also needs no quoting, so an apostrophe in `name` cannot break anything.
    const std::string local = Utf8(name);
    for (pugi::xml_node child = context.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const char* qualified = child.name();
        const char* colon = std::strrchr(qualified, ':');
        if (local == (colon ? colon + 1 : qualified)) {
            return XmlNode::FromNode(child.internal_object());
        }
    }
    return {};
}

void AppendChild(XmlNode parent, XmlNode child)
{
    pugi::xml_node p = Node(parent);
    const pugi::xml_node c = Node(child);
    if (p && c) {
        p.append_move(c); // refused (and ignored) across documents or into its own subtree
    }
}

QString GetNodeText(XmlNode node, const char* defaultText)
{
    std::string text;
    if (const pugi::xml_attribute a = Attribute(node)) {
        text = a.value();
    } else if (const pugi::xml_node n = Node(node)) {
        text = TextContent(n);
    }
    if (text.empty() && defaultText) {
        return QString::fromUtf8(defaultText);
    }
    return FromUtf8(text);
}

int GetNodeInt(XmlNode node, int defaultValue)
{
    const std::string defaultText = std::to_string(defaultValue);
    const std::string text = GetNodeText(node, defaultText.c_str()).toStdString();
    // strtol skips leading blanks and takes a sign, then reads the leading digits; text
    // that does not start with a number gives 0. Out-of-range values are clamped.
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

bool SetNodeText(XmlNode node, const QString& text)
{
    const std::string value = TextUtf8(text);
    if (pugi::xml_attribute a = Attribute(node)) {
        return a.set_value(value.c_str());
    }
    pugi::xml_node n = Node(node);
    if (!n) {
        return false;
    }
    if (n.type() != pugi::node_element) {
        return n.set_value(value.c_str());
    }
    while (n.first_child()) {
        n.remove_child(n.first_child());
    }
    return value.empty() || n.append_child(pugi::node_pcdata).set_value(value.c_str());
}

bool SetAttribute(XmlNode element, const QString& name, const QString& value, const QString& prefix,
                  const QString& namespaceUri)
{
    pugi::xml_node e = Node(element);
    if (!e || e.type() != pugi::node_element || name.isEmpty()) {
        return false;
    }
    const std::string qualified = Utf8(prefix.isEmpty() ? name : prefix + QLatin1Char(':') + name);
    if (!prefix.isEmpty() && !namespaceUri.isEmpty()) {
        // The prefix must be declared for the attribute to lie in that namespace.
        const std::string declaration = "xmlns:" + Utf8(prefix);
        const std::string uri = Utf8(namespaceUri);
        bool declared = false;
        for (pugi::xml_node n = e; n && !declared; n = n.parent()) {
            declared = uri == n.attribute(declaration.c_str()).value();
        }
        if (!declared && !e.append_attribute(declaration.c_str()).set_value(uri.c_str())) {
            return false;
        }
    }
    pugi::xml_attribute a = e.append_attribute(qualified.c_str());
    return a && a.set_value(TextUtf8(value).c_str());
}

QString GetXml(XmlNode node)
{
    if (const pugi::xml_attribute a = Attribute(node)) {
        std::string out = a.name();
        out += "=\"";
        Escape(out, a.value(), true);
        out += '"';
        return FromUtf8(out);
    }
    const pugi::xml_node n = Node(node);
    return n ? FromUtf8(Serialise(n)) : QString();
}

int ListLength(const XmlNodeList& list)
{
    return list.Length();
}

XmlNode ListItem(const XmlNodeList& list, int index)
{
    return list.Item(index);
}
