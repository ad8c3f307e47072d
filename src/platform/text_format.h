#pragma once

#include <QString>
#include <QVariant>
#include <string>

// Two-decimal rounding of doubles and the texts the program shows for amounts and percentages.
namespace kel {

// The multiple of 0.01 nearest to the exact binary value of `v`; an exact tie goes to the even
// neighbour (0.125 -> 0.12). Non-finite values come back unchanged.
double round2(double v);

// Two decimals with a comma between groups of three digits: "1,234,567.89", "-90,834.02",
// "0.00". A value that rounds to zero shows as "0.00", never "-0.00". A value past the range
// of doubles (a sum that overflowed, or not a number) shows as kOverflowMark.
QString format_amount(double v);

// What an amount too large to show reads as: the mark spreadsheets use for a number that does
// not fit, the same in every language.
inline constexpr char16_t kOverflowMark[] = u"######";

// Whether a key figure can be shown to the cent: finite, and below 10^15 in size, where a
// double still holds every cent. Larger sums come only from broken or hostile data.
bool amount_fits(double v);

// One decimal followed by "%": "87.5%", "100.0%".
QString format_percent(double v);

// One decimal: "87.5", "100.0".
QString format_one_decimal(double v);

// The shortest text that reads back as the same double: "0.1", "50", "1234.5", "1e+300".
std::string shortest_text(double v);

// How a list shows a long stored text (a pasted letter drawn whole would cost seconds per
// paint): the cell shows its first kCellChars characters and "…", and only a cut text has a
// tooltip, with up to kCellTooltipChars of it.
constexpr qsizetype kCellChars = 200;
constexpr qsizetype kCellTooltipChars = 2000;
// `text` cut to `max_chars` characters with "…" after it; a shorter text as it is.
QString cut_text(QString text, qsizetype max_chars);
// What a list cell holding `text` gives for `role`: the cut text for Qt::DisplayRole, the
// tooltip for Qt::ToolTipRole, nothing otherwise.
QVariant cell_text(const QString& text, int role);

}  // namespace kel
