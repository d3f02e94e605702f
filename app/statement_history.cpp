// SPDX-License-Identifier: Apache-2.0
#include "app/statement_history.h"

#include <QSettings>

namespace qs {

QString StatementHistory::Key() const {
    // Settings keys treat "/" and "\" as groups: the name is kept whole by percent-encoding.
    return u"History/"_qs + QString::fromLatin1(definition_.toUtf8().toPercentEncoding());
}

void StatementHistory::Load(QSettings& settings, const QString& definition) {
    definition_ = definition;
    position_ = -1;
    entries_ = definition.isEmpty() ? QStringList() : settings.value(Key()).toStringList();
}

void StatementHistory::Add(QSettings& settings, const QString& statement) {
    position_ = -1;
    if (statement.trimmed().isEmpty()) return;
    // Only an entry equal to the newest one is skipped, so A, B, A keeps all three while B, B
    // keeps one.
    if (entries_.isEmpty() || entries_.back() != statement) entries_ << statement;
    while (entries_.size() > kLimit) entries_.removeFirst();
    // With no definition the entries stay in memory only; otherwise the whole list is written
    // again on each add.
    if (!definition_.isEmpty()) settings.setValue(Key(), entries_);
}

bool StatementHistory::Older(const QString& current, QString& out) {
    if (entries_.isEmpty() || position_ == 0) return false;
    // The first step back saves the pane's text and starts one past the end, so the pre-decrement
    // below shows the newest entry.
    if (position_ < 0) {
        draft_ = current;
        position_ = entries_.size();
    }
    out = entries_[--position_];
    return true;
}

bool StatementHistory::Newer(QString& out) {
    if (position_ < 0) return false;
    // With entries A, B: Older shows B then A, Newer then shows B, and one more step passes the
    // end, ends the walk and gives back the saved text.
    if (++position_ >= entries_.size()) {
        position_ = -1;
        out = draft_;
        return true;
    }
    out = entries_[position_];
    return true;
}

}  // namespace qs
