// Renders the program's artwork: reads res/artwork.manifest, fills each SVG template with the
// parameters of its entry and writes one PNG per entry (32-bit ARGB with alpha) under
// <output dir>/<kind>/<name>.png. Run by the build; see res/README.md for the manifest format.
//
//   render_artwork <manifest> <source dir> <output dir> [--sheet <png> [--scale <n>]]
//
// --sheet also writes a contact sheet of every image on a checkerboard, for reviewing the
// artwork by eye; the build never asks for it.

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Params = std::vector<std::pair<QString, QString>>;

struct Entry
{
    QString kind;
    QString name;
    QSize size;
    QString source;
    Params params;
    int line = 0;
};

struct Manifest
{
    QHash<QString, Params> sets;
    std::vector<Entry> entries;
};

[[noreturn]] void Fail(const QString& message)
{
    std::fprintf(stderr, "render_artwork: %s\n", qPrintable(message));
    std::exit(1);
}

// Qt Svg reports what it cannot draw only as a warning; an unsupported element would silently
// vanish from the picture, so its warnings fail the build. Other warnings are only shown.
void FailOnSvgWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    const bool svg = context.category && qstrncmp(context.category, "qt.svg", 6) == 0;
    if (svg || type == QtCriticalMsg || type == QtFatalMsg) {
        Fail(QStringLiteral("Qt: ") + message);
    }
    std::fprintf(stderr, "render_artwork: %s\n", qPrintable(message));
}

// Splits a manifest line into words; a double-quoted value may hold blanks (key="two words").
QStringList Words(const QString& line)
{
    QStringList words;
    QString word;
    bool quoted = false;
    for (QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c.isSpace() && !quoted) {
            if (!word.isEmpty()) {
                words << word;
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) {
        words << word;
    }
    return words;
}

Params ParseParams(const QStringList& words, qsizetype from, int line)
{
    Params params;
    for (qsizetype i = from; i < words.size(); ++i) {
        const qsizetype eq = words[i].indexOf(QLatin1Char('='));
        if (eq <= 0) {
            Fail(QStringLiteral("line %1: expected key=value, got '%2'").arg(line).arg(words[i]));
        }
        params.emplace_back(words[i].left(eq), words[i].mid(eq + 1));
    }
    return params;
}

Manifest ReadManifest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Fail(QStringLiteral("cannot read ") + path);
    }
    Manifest manifest;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList words = Words(line);
        if (words[0] == QLatin1String("@set")) {
            if (words.size() < 2) {
                Fail(QStringLiteral("line %1: @set without a name").arg(number));
            }
            manifest.sets.insert(words[1], ParseParams(words, 2, number));
            continue;
        }
        if (words.size() < 4) {
            Fail(QStringLiteral("line %1: expected <kind> <name> <w>x<h> <source>").arg(number));
        }
        Entry entry;
        entry.kind = words[0];
        entry.name = words[1];
        const QStringList wh = words[2].split(QLatin1Char('x'));
        bool okW = false;
        bool okH = false;
        entry.size = wh.size() == 2 ? QSize(wh[0].toInt(&okW), wh[1].toInt(&okH)) : QSize();
        if (!okW || !okH || entry.size.isEmpty()) {
            Fail(QStringLiteral("line %1: bad size '%2'").arg(number).arg(words[2]));
        }
        entry.source = words[3];
        entry.params = ParseParams(words, 4, number);
        entry.line = number;
        manifest.entries.push_back(entry);
    }
    return manifest;
}

// A parameter whose key:value names a @set brings in that set's parameters (which may name
// further sets); the entry's own parameters win over anything a set brings in.
void Expand(const Manifest& manifest, const Params& params, QHash<QString, QString>& out, int depth)
{
    if (depth > 8) {
        Fail(QStringLiteral("@set references nest too deep"));
    }
    for (const auto& [key, value] : params) {
        const auto set = manifest.sets.constFind(key + QLatin1Char(':') + value);
        if (set != manifest.sets.cend()) {
            Expand(manifest, *set, out, depth + 1);
        }
    }
    for (const auto& [key, value] : params) {
        out.insert(key, value);
    }
}

QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Fail(QStringLiteral("cannot read ") + path);
    }
    return QString::fromUtf8(file.readAll());
}

// Replaces {{key}} by the parameter and {{include:file}} by that file's text, innermost first,
// until nothing is left to replace.
QString Fill(QString text, const QHash<QString, QString>& params, const QString& sourceDir,
             const Entry& entry)
{
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{([^{}]+)\}\})"));
    for (int round = 0; round < 64; ++round) {
        const QRegularExpressionMatch match = placeholder.match(text);
        if (!match.hasMatch()) {
            return text;
        }
        const QString key = match.captured(1).trimmed();
        QString value;
        if (key.startsWith(QLatin1String("include:"))) {
            value = ReadText(sourceDir + QLatin1Char('/') + key.mid(8));
        } else if (params.contains(key)) {
            value = params.value(key);
        } else {
            Fail(QStringLiteral("line %1 (%2): no value for {{%3}}")
                     .arg(entry.line)
                     .arg(entry.source, key));
        }
        text.replace(match.capturedStart(), match.capturedLength(), value);
    }
    Fail(QStringLiteral("line %1: placeholders do not resolve").arg(entry.line));
}

// Deterministic value noise in [0, 1] on a grid of `cell` pixels.
double Noise(int x, int y, int cell, quint32 seed)
{
    auto lattice = [seed](int i, int j) {
        quint32 h = seed ^ (quint32(i) * 0x8da6b343u) ^ (quint32(j) * 0xd8163841u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return double(h & 0xffffu) / 65535.0;
    };
    const double fx = double(x) / cell;
    const double fy = double(y) / cell;
    const int ix = int(std::floor(fx));
    const int iy = int(std::floor(fy));
    const double tx = fx - ix;
    const double ty = fy - iy;
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    const double top = lattice(ix, iy) * (1 - sx) + lattice(ix + 1, iy) * sx;
    const double bottom = lattice(ix, iy + 1) * (1 - sx) + lattice(ix + 1, iy + 1) * sx;
    return top * (1 - sy) + bottom * sy;
}

// Rubber-stamp ink: the imprint thins out in patches and shows small gaps, as real ink on
// paper does. Only the alpha channel changes, so the colour stays the template's.
void Distress(QImage& image, quint32 seed)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double coarse = Noise(x, y, 19, seed);
            const double fine = Noise(x, y, 3, seed * 7919u + 17u);
            double keep = 0.78 + 0.22 * coarse;
            if (fine * 0.7 + coarse * 0.3 > 0.74) {
                keep *= 0.25;
            }
            const QRgb p = row[x];
            const auto scale = [keep](int c) { return int(std::lround(c * keep)); };
            // premultiplied: every channel scales with alpha
            row[x] = qRgba(scale(qRed(p)), scale(qGreen(p)), scale(qBlue(p)), scale(qAlpha(p)));
        }
    }
}

QImage Render(const Entry& entry, const Manifest& manifest, const QString& sourceDir)
{
    QHash<QString, QString> params;
    params.insert(QStringLiteral("width"), QString::number(entry.size.width()));
    params.insert(QStringLiteral("height"), QString::number(entry.size.height()));
    params.insert(QStringLiteral("name"), entry.name);
    Expand(manifest, entry.params, params, 0);

    const QString svg =
        Fill(ReadText(sourceDir + QLatin1Char('/') + entry.source), params, sourceDir, entry);
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid()) {
        Fail(QStringLiteral("line %1: %2 is not valid SVG").arg(entry.line).arg(entry.source));
    }
    QImage image(entry.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(entry.size)));
    }
    if (params.contains(QStringLiteral("distress"))) {
        Distress(image, params.value(QStringLiteral("distress")).toUInt());
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

void WriteSheet(const std::vector<std::pair<const Entry*, QImage>>& images, const QString& path,
                int scale)
{
    const int rowWidth = 1400;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    std::vector<QPoint> at;
    for (const auto& [entry, image] : images) {
        const QSize s = image.size() * scale;
        const int w = std::max(s.width(), 60);
        if (x + w > rowWidth && x > 0) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        at.emplace_back(x, y);
        x += w + 8;
        rowHeight = std::max(rowHeight, s.height() + 24);
    }
    QImage sheet(std::max(rowWidth, 225 * scale) + 8, y + rowHeight,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(250, 250, 250));
    QPainter painter(&sheet);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const QImage& image = images[i].second;
        const QRect target(at[i] + QPoint(0, 14), image.size() * scale);
        for (int cy = target.top(); cy <= target.bottom(); cy += 8) {
            for (int cx = target.left(); cx <= target.right(); cx += 8) {
                const bool dark = ((cx - target.left()) / 8 + (cy - target.top()) / 8) % 2;
                painter.fillRect(QRect(cx, cy, 8, 8).intersected(target),
                                 dark ? QColor(204, 204, 204) : QColor(255, 255, 255));
            }
        }
        painter.drawImage(target, image);
        painter.setPen(Qt::black);
        painter.drawText(at[i] + QPoint(0, 11),
                         images[i].first->kind + QLatin1Char('/') + images[i].first->name);
    }
    painter.end();
    if (!sheet.save(path, "PNG")) {
        Fail(QStringLiteral("cannot write ") + path);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Text needs a font database, which needs a GUI application; it never opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(FailOnSvgWarning);

    QStringList args = app.arguments().mid(1);
    QString sheetPath;
    int scale = 1;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--sheet")) {
            sheetPath = args[i + 1];
            args.remove(i, 2);
            --i;
        } else if (args[i] == QLatin1String("--scale")) {
            scale = std::max(1, args[i + 1].toInt());
            args.remove(i, 2);
            --i;
        }
    }
    if (args.size() != 3) {
        Fail(QStringLiteral("usage: render_artwork <manifest> <source dir> <output dir> "
                            "[--sheet <png> [--scale <n>]]"));
    }

    // The artwork's lettering is set in these two families. Without them Qt would quietly
    // substitute another font and the labels would come out in a different width.
    for (const char* family : {"Liberation Sans", "DejaVu Sans"}) {
        if (!QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            Fail(QStringLiteral("font family '%1' is not installed (scripts/setup installs it)")
                     .arg(QLatin1String(family)));
        }
    }
    // Glyph outlines exactly as designed, whatever the desktop's hinting settings are.
    QFont font = QGuiApplication::font();
    font.setHintingPreference(QFont::PreferNoHinting);
    QGuiApplication::setFont(font);

    const Manifest manifest = ReadManifest(args[0]);
    std::vector<std::pair<const Entry*, QImage>> images;
    for (const Entry& entry : manifest.entries) {
        QImage image = Render(entry, manifest, args[1]);
        const QString dir = args[2] + QLatin1Char('/') + entry.kind;
        QDir().mkpath(dir);
        const QString out = dir + QLatin1Char('/') + entry.name + QStringLiteral(".png");
        if (!image.save(out, "PNG")) {
            Fail(QStringLiteral("cannot write ") + out);
        }
        images.emplace_back(&entry, std::move(image));
    }
    if (!sheetPath.isEmpty()) {
        WriteSheet(images, sheetPath, scale);
    }
    return 0;
}
