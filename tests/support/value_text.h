// SPDX-License-Identifier: Apache-2.0
// The text of a stored value that tells its type, inner nullness and content apart, for tests
// that compare values as the result store holds them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace qs::test {

inline QString Show(const QVariant& v) {
    if (!v.isValid()) return u"invalid"_qs;
    QString inner;
    switch (v.typeId()) {
        case QMetaType::QString:
            inner = v.toString().isNull() ? u"null"_qs : u'"' + v.toString() + u'"';
            break;
        case QMetaType::QByteArray:
            inner = v.toByteArray().isNull() ? u"null"_qs
                                             : QString::fromLatin1(v.toByteArray().toHex());
            break;
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            inner = dt.toString(Qt::ISODateWithMs) +
                    u" spec=%1 off=%2"_qs.arg(dt.timeSpec()).arg(dt.offsetFromUtc());
            break;
        }
        case QMetaType::Double:
            inner = QString::number(v.toDouble(), 'g', 17);
            break;
        default:
            inner = v.toString();
    }
    return QString::fromLatin1(v.typeName()) + u':' + inner;
}

}  // namespace qs::test
