#include "screen_corpus.hpp"

#include <turbojpeg.h>

#include <QFont>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace vantorel::bench {
namespace {

const char* const words[] = {
    "the",      "vault",   "keeps",   "every",    "still",     "encrypted", "and",     "packs",   "cold",
    "segments", "into",    "closed",  "groups",   "of",        "pictures",  "while",   "search",  "reads",
    "text",     "from",    "screen",  "moments",  "recording", "session",   "window",  "address", "summary",
    "model",    "queue",   "returns", "results",  "within",    "seconds",   "a",       "user",    "scrolls",
    "through",  "long",    "report",  "section",  "figure",    "table",     "shows",   "growth",  "quarter",
    "budget",   "meeting", "notes",   "decision", "follow-up", "owner",     "deadline"};

std::string sentence(std::mt19937& random, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        text += words[random() % std::size(words)];
    }
    return text;
}

// The desktop around every application: a top panel with a clock and a dock-like strip.
void paint_desktop(QPainter& p, int still, const QString& title) {
    p.fillRect(0, 0, screen_width, screen_height, QColor(58, 74, 96));
    p.fillRect(0, 0, screen_width, 28, QColor(30, 30, 30));
    p.setPen(QColor(230, 230, 230));
    p.setFont(QFont("DejaVu Sans", 10));
    p.drawText(12, 19, title);
    p.drawText(screen_width - 90, 19, QString("10:%1").arg(12 + still / 6, 2, 10, QChar('0')));
    p.fillRect(0, screen_height - 48, screen_width, 48, QColor(40, 40, 44));
    for (int i = 0; i < 9; ++i) p.fillRect(760 + i * 46, screen_height - 40, 34, 34, QColor::fromHsv(i * 40, 120, 200));
}

void paint_window_frame(QPainter& p, const QRect& area, const QString& title, const QColor& body) {
    p.fillRect(area.adjusted(-1, -31, 1, 1), QColor(20, 20, 20));
    p.fillRect(area.x(), area.y() - 30, area.width(), 30, QColor(235, 235, 235));
    p.setPen(QColor(40, 40, 40));
    p.setFont(QFont("DejaVu Sans", 10, QFont::Bold));
    p.drawText(QRect(area.x(), area.y() - 30, area.width(), 30), Qt::AlignCenter, title);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor::fromHsv(i * 50, 180, 230));
        p.drawEllipse(area.x() + 10 + i * 20, area.y() - 22, 12, 12);
    }
    p.fillRect(area, body);
}

// A long article in a browser; the reader stops for a few stills, then scrolls on.
void paint_document(QPainter& p, int still, int scroll_step) {
    paint_desktop(p, still, "Browser");
    const QRect area(80, 70, 1760, 930);
    paint_window_frame(p, area, "Quarterly report - Browser", Qt::white);
    p.fillRect(area.x(), area.y(), area.width(), 44, QColor(245, 245, 247));
    p.setPen(QColor(90, 90, 90));
    p.setFont(QFont("DejaVu Sans", 11));
    p.drawText(area.x() + 120, area.y() + 28, "https://intranet.example/reports/quarterly");
    p.setClipRect(area.adjusted(0, 44, 0, 0));
    std::mt19937 random(7);
    int y = area.y() + 90 - scroll_step * 230;
    for (int paragraph = 0; y < area.bottom(); ++paragraph) {
        if (paragraph % 4 == 0) {
            p.setPen(QColor(20, 20, 20));
            p.setFont(QFont("DejaVu Serif", 20, QFont::Bold));
            p.drawText(area.x() + 260, y, QString::fromStdString("Section " + std::to_string(paragraph / 4 + 1)));
            y += 44;
        }
        if (paragraph % 5 == 2) {
            p.fillRect(area.x() + 260, y, 600, 180, QColor(238, 242, 250));
            for (int bar = 0; bar < 8; ++bar) {
                const int height = 30 + int(random() % 140);
                p.fillRect(area.x() + 290 + bar * 70, y + 170 - height, 40, height, QColor(70, 110, 200));
            }
            y += 210;
        }
        p.setPen(QColor(35, 35, 35));
        p.setFont(QFont("DejaVu Serif", 13));
        for (int line = 0; line < 5; ++line, y += 24) {
            p.drawText(area.x() + 260, y, QString::fromStdString(sentence(random, 16)));
        }
        y += 18;
    }
    p.setClipping(false);
}

// A manual page in a terminal, paged through a screen at a time with pauses.
void paint_terminal(QPainter& p, int still, int page) {
    constexpr int rows_per_page = 42;
    paint_desktop(p, still, "Terminal");
    const QRect area(160, 90, 1600, 900);
    paint_window_frame(p, area, "user@host: ~ - man rsync", QColor(24, 24, 28));
    p.setFont(QFont("DejaVu Sans Mono", 12));
    std::mt19937 random(11);
    for (int skipped = 0; skipped < page * rows_per_page * 3; ++skipped) random();
    for (int row = 0; row < rows_per_page; ++row) {
        const int line = page * rows_per_page + row;
        const int y = area.y() + 22 + row * 20;
        if (line % 12 == 0) {
            p.setPen(QColor(240, 240, 240));
            p.drawText(area.x() + 12, y, QString::fromStdString("OPTION " + std::to_string(line / 12)));
        } else {
            p.setPen(QColor(200, 200, 200));
            p.drawText(area.x() + 12 + 56 * (line % 12 != 1), y, QString::fromStdString(sentence(random, 14)));
        }
    }
    p.fillRect(area.x(), area.bottom() - 22, area.width(), 22, QColor(200, 200, 200));
    p.setPen(Qt::black);
    p.drawText(area.x() + 12, area.bottom() - 6,
               QString(" Manual page rsync(1) line %1 (press h for help)").arg(page * rows_per_page));
}

// An editor into which text is typed, a few words between stills.
void paint_editor(QPainter& p, int still, int typed_words) {
    paint_desktop(p, still, "Text Editor");
    const QRect area(120, 80, 1680, 920);
    paint_window_frame(p, area, "notes.md - Text Editor", QColor(252, 252, 250));
    p.fillRect(area.x(), area.y(), 260, area.height(), QColor(240, 240, 236));
    p.setFont(QFont("DejaVu Sans", 11));
    p.setPen(QColor(60, 60, 60));
    for (int i = 0; i < 14; ++i) p.drawText(area.x() + 20, area.y() + 30 + i * 26, QString("file-%1.md").arg(i));
    std::mt19937 random(3);
    p.setFont(QFont("DejaVu Sans Mono", 13));
    p.setPen(QColor(30, 30, 30));
    int y = area.y() + 36;
    std::string line;
    int words_on_line = 0;
    for (int word = 0; word < typed_words; ++word) {
        line += std::string(words[random() % std::size(words)]) + " ";
        if (++words_on_line == 12) {
            p.drawText(area.x() + 290, y, QString::fromStdString(line));
            line.clear();
            words_on_line = 0;
            y += 24;
        }
    }
    p.drawText(area.x() + 290, y, QString::fromStdString(line + "|"));
}

}  // namespace

QImage render_still(int index) {
    QImage image(screen_width, screen_height, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    const int scene = index / stills_per_scene;
    const int step = index % stills_per_scene;
    switch (scene) {
        case 0:
            paint_document(p, index, step / 3);
            break;  // a scroll every third still
        case 1:
            paint_terminal(p, index, step / 4);
            break;  // a page every fourth still
        case 2:
            paint_editor(p, index, 6 + step * 5);
            break;  // five words between stills
        default:
            // Application switches: a few stills in each before moving on.
            switch ((step / 3) % 3) {
                case 0:
                    paint_document(p, index, 2 + step / 9);
                    break;
                case 1:
                    paint_terminal(p, index, 1 + step / 9);
                    break;
                default:
                    paint_editor(p, index, 160 + step * 2);
                    break;
            }
    }
    return image;
}

// As the capture helper stores a still.
std::vector<std::uint8_t> capture_jpeg(const QImage& image) {
    std::unique_ptr<void, decltype(&tjDestroy)> encoder(tjInitCompress(), &tjDestroy);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder.get(), image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                    TJPF_RGB, &out, &size, TJSAMP_420, 95, 0) != 0) {
        std::fprintf(stderr, "screen corpus: JPEG encode failed: %s\n", tjGetErrorStr2(encoder.get()));
        std::exit(2);
    }
    std::vector<std::uint8_t> jpeg(out, out + size);
    tjFree(out);
    return jpeg;
}

}  // namespace vantorel::bench
