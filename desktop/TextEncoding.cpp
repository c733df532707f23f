// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/TextEncoding.h"

#include <QStringDecoder>

namespace ambrelle {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F. Its five unassigned bytes
// there map to the C1 control of the same number, as Windows' own decoder does.
// Eight a row, as code page tables are read.
// clang-format off
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

QString DecodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        *out++ = code >= 0x80 && code < 0xA0 ? Windows1252High[code - 0x80] : char16_t(code);
    }
    return text;
}

} // namespace

QString DecodeUtf8OrWindows1252(QByteArrayView bytes)
{
    // A byte-order mark is no signature here, just the first character. Stateless, so
    // that a sequence cut off at the end of the file counts as an error instead of
    // waiting for bytes that never come. Decoding is the validity check: a file that
    // is not UTF-8 throughout is read again, whole, in the other encoding.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return DecodeWindows1252(bytes);
    return text;
}

} // namespace ambrelle
