// SPDX-License-Identifier: Apache-2.0
#include "app/error_box.h"

#include <QFileInfo>

namespace qs {

// Both separators are searched, so Windows and Unix paths alike lose their folder; for example
// "C:\bin\APP.EXE" becomes "APP.EXE", then "APP", then "App".
QString ApplicationTitle(const QString& program_path) {
    QString name = program_path;
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0) name = name.mid(slash + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString WithClosingPeriod(const QString& text) {
    // Only a last character with a code above '.' gets a period: "failed" becomes "failed.", while
    // text ending in ".", ")" or "!" is left as it is.
    if (!text.isEmpty() && text.back().unicode() > u'.') return text + u'.';
    return text;
}

namespace {

QString MessageOf(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The message of the innermost error under e, or of e itself when nothing is nested.
QString InnermostMessage(const std::exception& e) {
    try {
        // This throws the nested error only when e carries one; otherwise it returns, and e's own
        // message is used.
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        return InnermostMessage(inner);
    } catch (...) {
        // A nested error that is not a std::exception gives an empty text, so ErrorBoxText falls
        // back to the outer message.
        return {};
    }
    return MessageOf(e);
}

}  // namespace

std::optional<QString> ErrorBoxText(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SilentAbort&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        QString text = InnermostMessage(e);
        if (text.isEmpty()) text = MessageOf(e);
        return WithClosingPeriod(text);
    } catch (...) {
        return WithClosingPeriod(QStringLiteral("An unknown error occurred"));
    }
}

}  // namespace qs
