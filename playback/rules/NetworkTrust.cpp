// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/rules/NetworkTrust.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>

namespace ambrelle {

namespace {

// A wildcard stands for the whole leftmost label of a name that has at least
// two more, and never for a part of an address.
bool DnsNameAllows(const QString& name, const QString& host, bool hostIsAddress)
{
    if (!name.startsWith(QLatin1String("*.")))
        return QString::fromLatin1(QUrl::toAce(name)).compare(host, Qt::CaseInsensitive) == 0;
    const QString parent = QString::fromLatin1(QUrl::toAce(name.mid(2)));
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    return !hostIsAddress && parent.contains(QLatin1Char('.')) && dot > 0 &&
           QStringView(host).mid(dot + 1).compare(parent, Qt::CaseInsensitive) == 0;
}

} // namespace

bool AlternativeNamesAllow(const QStringList& dnsNames, const QStringList& ipAddresses,
                           const QString& host)
{
    if (dnsNames.isEmpty() && ipAddresses.isEmpty())
        return true;
    const QHostAddress address(host);
    const bool hostIsAddress = !address.isNull();
    const QString aceHost = hostIsAddress ? host : QString::fromLatin1(QUrl::toAce(host));
    return std::any_of(ipAddresses.cbegin(), ipAddresses.cend(),
                       [&](const QString& entry) {
                           return hostIsAddress && QHostAddress(entry).isEqual(
                                                       address, QHostAddress::StrictConversion);
                       }) ||
           std::any_of(dnsNames.cbegin(), dnsNames.cend(), [&](const QString& name) {
               return DnsNameAllows(name, aceHost, hostIsAddress);
           });
}

} // namespace ambrelle
