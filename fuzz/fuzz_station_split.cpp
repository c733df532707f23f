// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The splitting rule on any text: the pieces, joined again with the separator,
// give back the text; no piece holds the separator; an empty text has no pieces,
// any other has one more than the separator occurs; and the list SplitOn returns
// is what ForEachPiece visits. Records are split first, then each record's fields.
#include "catalogue/StationFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ambrelle;

namespace {

void Require(bool holds, const char* rule, QStringView text, QStringView separator)
{
    if (holds)
        return;
    std::fprintf(stderr, "splitting rule broken: %s (separator %s, text of %lld characters)\n",
                 rule, qPrintable(separator.toString()), static_cast<long long>(text.size()));
    std::abort();
}

// Counted independently of the splitter: leftmost matches, never overlapping.
qsizetype Occurrences(QStringView text, QStringView separator)
{
    qsizetype count = 0;
    for (qsizetype at = 0; at + separator.size() <= text.size();) {
        if (text.sliced(at, separator.size()) == separator) {
            ++count;
            at += separator.size();
        } else {
            ++at;
        }
    }
    return count;
}

void CheckSplit(QStringView text, QStringView separator)
{
    QStringList visited;
    ForEachPiece(text, separator, [&visited](QStringView piece) { visited << piece.toString(); });
    Require(visited == SplitOn(text, separator), "SplitOn differs from ForEachPiece", text,
            separator);
    if (text.isEmpty()) {
        Require(visited.isEmpty(), "an empty text gave pieces", text, separator);
        return;
    }
    Require(visited.size() == Occurrences(text, separator) + 1, "wrong number of pieces", text,
            separator);
    Require(visited.join(separator) == text, "joined pieces differ from the text", text, separator);
    for (const QString& piece : visited)
        Require(!piece.contains(separator), "a piece holds the separator", text, separator);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckSplit(text, RecordSeparator);
    ForEachPiece(text, RecordSeparator,
                 [](QStringView record) { CheckSplit(record, FieldSeparator); });
    return 0;
}
