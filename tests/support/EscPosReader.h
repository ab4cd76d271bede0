#pragma once

#include "core/Gbk.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace verdalo::test {

// What a receipt printer would make of a stream of bytes: the printed lines and the commands, in order, as text.
// A printed line carries its style in braces when it has one ("{居中 粗 倍宽倍高}店名", "{粗 倍高}合计：…");
// commands stand in square brackets ("[初始化]", "[汉字模式]", "[走纸 4]", "[切纸]", "[钱箱 0 60 255]",
// "[查询状态 4]"). Bytes it does not know are listed as "[? 1b 5a]": a stray control character in a name would
// show up there.
struct EscPosCapture
{
    QStringList items;
    QStringList unknown;
    int widest = 0; // the widest printed line in half-width columns, double width counted twice

    // The printed lines only.
    QStringList lines() const
    {
        QStringList out;
        for (const QString &i : items) {
            if (!i.startsWith(QLatin1Char('[')))
                out << i;
        }
        return out;
    }
    QString text() const { return items.join(QLatin1Char('\n')); }
};

inline EscPosCapture readEscPos(const QByteArray &bytes)
{
    EscPosCapture c;
    bool bold = false;
    bool centred = false;
    int size = 0; // GS ! value
    QByteArray line;
    const auto hex = [&](qsizetype from, qsizetype n) {
        QStringList parts;
        for (qsizetype k = from; k < from + n && k < bytes.size(); ++k)
            parts << QString::number(static_cast<unsigned char>(bytes[k]), 16).rightJustified(2, QLatin1Char('0'));
        return parts.join(QLatin1Char(' '));
    };
    const auto unknown = [&](qsizetype from, qsizetype n) {
        const QString u = QStringLiteral("[? %1]").arg(hex(from, n));
        c.items << u;
        c.unknown << u;
    };
    const auto at = [&](qsizetype k) {
        return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0x100;
    };
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned b = at(i);
        if (b == 0x0a) {
            const QString text = gbk::decode(line);
            int w = 0;
            for (const char32_t ch : text.toUcs4())
                w += gbk::charWidth(ch);
            c.widest = std::max(c.widest, (size & 0x10) ? 2 * w : w);
            QStringList style;
            if (centred)
                style << QStringLiteral("居中");
            if (bold)
                style << QStringLiteral("粗");
            if ((size & 0x11) == 0x11)
                style << QStringLiteral("倍宽倍高");
            else if (size & 0x01)
                style << QStringLiteral("倍高");
            else if (size & 0x10)
                style << QStringLiteral("倍宽");
            c.items << (style.isEmpty() ? text : QStringLiteral("{%1}%2").arg(style.join(QLatin1Char(' ')), text));
            line.clear();
            ++i;
            continue;
        }
        if (b >= 0x20 && b != 0x7f) {
            line += bytes[i];
            // The second byte of a GBK character may look like anything from 0x40 up.
            if (b >= 0x81 && b <= 0xfe && i + 1 < bytes.size()) {
                line += bytes[i + 1];
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        const unsigned n1 = at(i + 1);
        if (b == 0x1b && n1 == 0x40) {
            c.items << QStringLiteral("[初始化]");
            bold = centred = false;
            size = 0;
            i += 2;
        } else if (b == 0x1c && n1 == 0x26) {
            c.items << QStringLiteral("[汉字模式]");
            i += 2;
        } else if (b == 0x1b && n1 == 0x61 && at(i + 2) <= 2) {
            centred = at(i + 2) == 1;
            i += 3;
        } else if (b == 0x1b && n1 == 0x45 && at(i + 2) <= 1) {
            bold = at(i + 2) == 1;
            i += 3;
        } else if (b == 0x1d && n1 == 0x21 && at(i + 2) < 0x100) {
            size = static_cast<int>(at(i + 2));
            i += 3;
        } else if (b == 0x1c && n1 == 0x21 && at(i + 2) < 0x100) {
            // The Chinese characters' size: must agree with GS ! for the widths to be what they seem.
            const unsigned k = at(i + 2);
            const int asAscii = ((k & 0x04) ? 0x10 : 0) | ((k & 0x08) ? 0x01 : 0);
            if (asAscii != size)
                unknown(i, 3);
            i += 3;
        } else if (b == 0x1b && n1 == 0x64 && at(i + 2) < 0x100) {
            c.items << QStringLiteral("[走纸 %1]").arg(at(i + 2));
            i += 3;
        } else if (b == 0x1d && n1 == 0x56 && (at(i + 2) == 0x01 || at(i + 2) == 0x00 || at(i + 2) == 0x31)) {
            c.items << QStringLiteral("[切纸]");
            i += 3;
        } else if (b == 0x1d && n1 == 0x56 && (at(i + 2) == 0x41 || at(i + 2) == 0x42) && at(i + 3) < 0x100) {
            c.items << QStringLiteral("[切纸]");
            i += 4;
        } else if (b == 0x1b && n1 == 0x70 && at(i + 4) < 0x100) {
            c.items << QStringLiteral("[钱箱 %1 %2 %3]").arg(at(i + 2)).arg(at(i + 3)).arg(at(i + 4));
            i += 5;
        } else if (b == 0x1d && n1 == 0x76 && at(i + 2) == 0x30 && at(i + 7) < 0x100) {
            const int widthBytes = static_cast<int>(at(i + 4) | (at(i + 5) << 8));
            const int height = static_cast<int>(at(i + 6) | (at(i + 7) << 8));
            const qsizetype size = qsizetype(widthBytes) * height;
            if (i + 8 + size > bytes.size()) {
                unknown(i, 8);
                i += 8;
                continue;
            }
            qsizetype black = 0;
            for (qsizetype k = i + 8; k < i + 8 + size; ++k)
                black += qPopulationCount(static_cast<quint8>(bytes[k]));
            c.items << QStringLiteral("[图片 %1×%2 黑点%3]").arg(widthBytes * 8).arg(height).arg(black);
            i += 8 + size;
        } else if (b == 0x10 && n1 == 0x04 && at(i + 2) < 0x100) {
            c.items << QStringLiteral("[查询状态 %1]").arg(at(i + 2));
            i += 3;
        } else {
            unknown(i, 1);
            ++i;
        }
    }
    if (!line.isEmpty())
        c.items << QStringLiteral("[未换行] ") + gbk::decode(line);
    return c;
}

} // namespace verdalo::test
