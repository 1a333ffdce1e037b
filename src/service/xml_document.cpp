#include "service/xml_document.h"

#include "service/xml_select.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <string>

struct XmlDocument::Impl
{
    pugi::xml_document doc;
    // pugixml creates every node inside the tree. Elements made by CreateElement wait in
    // this nameless element at the top of the document until AppendChild moves them; no
    // parsed element can have an empty name, and GetRoot and GetXml pass it by.
    pugi::xml_node holder;
};

namespace {

// The text is parsed as a fragment so that text outside the root element is kept (pugixml
// drops it silently otherwise) and seen here: a document has exactly one root element and
// no text beside it.
bool WellFormedTop(const pugi::xml_document& doc)
{
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) {
            ++elements;
        } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            return false;
        }
    }
    return elements == 1;
}

bool IsXmlChar(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// One stretch of character data as it stands in the text (references not yet expanded):
// every "&" must open one of the five predefined entities or a character reference to a
// character XML allows, and no character may be one that XML excludes. pugixml leaves an
// unknown reference as it is and takes control characters, so both are checked here.
bool WellFormedData(const char* text, bool references)
{
    static const char* const kPredefined[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
            (c == 0xEF && static_cast<unsigned char>(p[1]) == 0xBF &&
             (static_cast<unsigned char>(p[2]) == 0xBE ||
              static_cast<unsigned char>(p[2]) == 0xBF))) {
            return false;
        }
        if (c != '&' || !references) {
            continue;
        }
        const char* ref = p + 1;
        if (*ref == '#') {
            const bool hex = ref[1] == 'x';
            const char* digits = ref + (hex ? 2 : 1);
            char* end = nullptr;
            if (!std::isxdigit(static_cast<unsigned char>(*digits)) ||
                (!hex && !std::isdigit(static_cast<unsigned char>(*digits)))) {
                return false;
            }
            errno = 0;
            const unsigned long value = std::strtoul(digits, &end, hex ? 16 : 10);
            if (errno != 0 || *end != ';' || !IsXmlChar(value)) {
                return false;
            }
            p = end;
            continue;
        }
        bool known = false;
        for (const char* name : kPredefined) {
            const std::size_t n = std::strlen(name);
            if (std::strncmp(ref, name, n) == 0) {
                known = true;
                p = ref + n - 1;
                break;
            }
        }
        if (!known) {
            return false; // an undeclared entity, or a bare "&"
        }
    }
    return true;
}

// Walks the tree of a document parsed without expanding references, checking every text,
// CDATA section and attribute value. Iterative: answers from the network may nest deeply.
bool WellFormedData(const pugi::xml_document& raw)
{
    pugi::xml_node cur = raw.first_child();
    while (cur) {
        if (cur.type() == pugi::node_pcdata && !WellFormedData(cur.value(), true)) {
            return false;
        }
        if (cur.type() == pugi::node_cdata && !WellFormedData(cur.value(), false)) {
            return false;
        }
        for (const pugi::xml_attribute a : cur.attributes()) {
            if (!WellFormedData(a.value(), true)) {
                return false;
            }
        }
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && !cur.next_sibling()) {
            cur = cur.parent();
        }
        cur = cur ? cur.next_sibling() : pugi::xml_node();
    }
    return true;
}

} // namespace

XmlDocument::XmlDocument() : m_impl(std::make_unique<Impl>()) {}

XmlDocument::~XmlDocument() = default;

bool XmlDocument::Create()
{
    m_impl->doc.reset();
    m_impl->holder = pugi::xml_node();
    return true;
}

bool XmlDocument::CreateWithRoot(const QString& rootName)
{
    Create();
    if (rootName.isEmpty()) {
        return false;
    }
    pugi::xml_node declaration = m_impl->doc.append_child(pugi::node_pi);
    const std::string name = rootName.toStdString();
    return declaration && declaration.set_name("xml") &&
           declaration.set_value("version=\"1.0\" encoding=\"UTF-8\"") &&
           m_impl->doc.append_child(name.c_str());
}

bool XmlDocument::LoadXml(const QString& text)
{
    Create();
    const std::string bytes = text.toStdString();
    {
        // First as it stands, references unexpanded, to see that every one is well-formed.
        pugi::xml_document raw;
        const unsigned flags = (pugi::parse_default | pugi::parse_fragment) &
                               ~static_cast<unsigned>(pugi::parse_escapes);
        if (!raw.load_buffer(bytes.data(), bytes.size(), flags, pugi::encoding_utf8) ||
            !WellFormedData(raw)) {
            return false;
        }
    }
    // The default flags keep CDATA and expand the predefined entities and character
    // references. Without parse_doctype a DTD is skipped, never read, and pugixml never
    // expands an entity that a DTD would define; without parse_ws_pcdata text nodes that
    // hold only whitespace are dropped.
    const pugi::xml_parse_result result =
        m_impl->doc.load_buffer(bytes.data(), bytes.size(),
                                pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    if (!result || !WellFormedTop(m_impl->doc)) {
        Create();
        return false;
    }
    return true;
}

XmlNode XmlDocument::GetRoot() const
{
    for (pugi::xml_node n = m_impl->doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && *n.name()) {
            return XmlNode::FromNode(n.internal_object());
        }
    }
    return {};
}

XmlNode XmlDocument::SelectSingle(const QString& path) const
{
    const auto found = SelectFrom(GetRoot(), path, true);
    return found && !found->empty() ? found->front() : XmlNode();
}

XmlNodeList XmlDocument::SelectNodes(const QString& path) const
{
    auto found = SelectFrom(GetRoot(), path, false);
    return found ? XmlNodeList(std::move(*found)) : XmlNodeList();
}

XmlNode XmlDocument::CreateElement(const QString& name)
{
    if (name.isEmpty()) {
        return {};
    }
    if (!m_impl->holder) {
        m_impl->holder = m_impl->doc.append_child(pugi::node_element);
    }
    const std::string n = name.toStdString();
    const pugi::xml_node element = m_impl->holder.append_child(n.c_str());
    return element ? XmlNode::FromNode(element.internal_object()) : XmlNode();
}
