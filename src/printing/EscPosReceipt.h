#pragma once

#include "printing/ReceiptOrder.h"

#include <QByteArray>
#include <QString>

namespace verdalo {

// The commands of the ESC/POS kind of receipt printer that this program sends.
namespace escpos {

// ESC @ (reset) and FS & (two-byte characters on): what follows is GBK text.
QByteArray initialise();
// ESC p 0 60 255: the drawer on pin 2, 120 ms on, 510 ms off.
QByteArray drawerPulse();
// Four lines of paper past the last text, then a partial cut.
QByteArray feedAndCut();
// DLE EOT 4: the printer answers one byte with its paper sensors.
QByteArray paperStatusQuery();
// The answer to `paperStatusQuery`: true when the roll has run out.
bool paperOut(unsigned char answer);

// GS v 0: a picture of `height` rows, each `widthBytes` bytes of eight dots (the first dot in the high bit, 1 black).
QByteArray rasterImage(const QByteArray &rows, int widthBytes, int height);
// Dots across the printable width: 384 on 58 mm paper, 576 on 80 mm.
int dotsFor(int columns);

// Half-width characters per line: 32 on 58 mm paper, 48 on 80 mm.
int columnsFor(int paperMm);

} // namespace escpos

// The built-in layouts (receipt, kitchen ticket, the three-part receipt) as printer text in GBK: the same fields as
// on the page, the shop title in double size, totals and headings bold, names and requests wrapped inside their
// columns, figures never broken, then feed and cut. `columns` counts half-width characters; a Chinese character
// takes two.
class EscPosReceipt
{
public:
    // `logo` (a `escpos::rasterImage`, or empty) heads the customer's receipts, centred, as the shop's logo does.
    static QByteArray render(
        Layout layout, const ReceiptOrder &order, const QString &printTime, int columns, const QByteArray &logo = {});
    // A page to check a printer with: its name, the width it is set to with a ruler across, Chinese and bold and
    // double size, then the cut.
    static QByteArray testPage(const QString &printerLabel, int columns);
    // The lines of `text` as they fill `columns`: runs of letters and figures are moved whole to the next line
    // (split only when longer than a line), Chinese breaks anywhere. Control characters print as blanks and a
    // character GBK lacks as "?", so the widths are the widths the printer counts.
    static QStringList wrap(const QString &text, int columns);
    // Half-width columns `text` takes on the printer.
    static int width(const QString &text);
};

} // namespace verdalo
