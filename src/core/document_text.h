#pragma once

#include <QString>

// Stored texts as a printed document shows them. A document goes to a customer and is laid out
// in pages, so what another tool or a paste left in a text must neither rearrange the page
// nor hold the layout for minutes:
//  - the controls that override the direction of text (U+202A-U+202E, U+2066-U+2069, the
//    marks U+200E, U+200F, U+061C) are dropped, so "PDF-HOSTILE\u202eFDP" prints in the order
//    its characters are stored; right-to-left letters still run right to left by themselves;
//  - a text longer than its field's limit is cut there, with "…" after it;
//  - a run of more than kLongWordChars characters without a space gets a break opportunity
//    (a zero-width space) after every kLongWordChars characters, so it wraps inside its
//    column instead of widening the table past the page.
namespace kel {

constexpr qsizetype kLongWordChars = 30;

// Limits of the fields of an order confirmation, in characters.
constexpr qsizetype kDocumentLineTextChars = 1000;   // item name, unit
constexpr qsizetype kDocumentPartyTextChars = 2000;  // seller's and customer's fields
constexpr qsizetype kDocumentNotesChars = 20000;     // the order's notes
// The customer's tax number and reference: short codes, kept short beside the order's facts.
constexpr qsizetype kDocumentCodeChars = 100;

// True for the characters that override or embed a direction of text.
bool is_bidi_control(char32_t c);

// `text` without direction controls, cut to `max_chars` characters (never inside a pair of
// surrogates) and with long words made breakable. `was_cut`, when given, is set to whether
// the text was cut.
QString document_text(const QString& text, qsizetype max_chars, bool* was_cut = nullptr);

}  // namespace kel
