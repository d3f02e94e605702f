// SPDX-License-Identifier: Apache-2.0
// The statements run, per connection definition, kept in the user's settings across runs; the
// statement pane walks them with Ctrl+Up (older) and Ctrl+Down (newer, then back to the text
// that was being typed).
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

namespace qs {

class StatementHistory {
  public:
    static constexpr int kLimit = 100;

    // The history kept for definition (none for an empty name) in settings, which outlives this.
    void Load(QSettings& settings, const QString& definition);
    // A statement that ran: kept newest last, an immediate repeat once; the walk starts over.
    void Add(QSettings& settings, const QString& statement);

    // The entry one step older or newer than the one shown, false when there is none that way;
    // current is what the pane holds, given back after the newest entry.
    bool Older(const QString& current, QString& out);
    bool Newer(QString& out);

    const QStringList& Entries() const { return entries_; }

  private:
    QString Key() const;

    QString definition_;
    QStringList entries_;
    qsizetype position_ = -1;  // -1: not walking; else the index shown
    QString draft_;
};

}  // namespace qs
