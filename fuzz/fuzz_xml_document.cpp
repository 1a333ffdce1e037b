// Parses arbitrary bytes as a service answer and walks the result with every read
// operation the program uses.
#include "service/xml_document.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    XmlDocument doc;
    doc.LoadXml(
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const XmlNode root = doc.GetRoot();
    (void)GetXml(root);
    (void)GetNodeText(root, "d");
    const XmlNodeList nodes = doc.SelectNodes(QStringLiteral("*"));
    for (int i = 0; i < ListLength(nodes) && i < 64; ++i) {
        const XmlNode n = ListItem(nodes, i);
        (void)GetNodeInt(GetChild(n, QStringLiteral("id")), -1);
        (void)GetXml(SelectChild(n, QStringLiteral("@*")));
        (void)GetNodeText(SelectChild(n, QStringLiteral("node()")), nullptr);
    }
    (void)doc.SelectSingle(QStringLiteral("error"));
    return 0;
}
