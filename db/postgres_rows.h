// SPDX-License-Identifier: Apache-2.0
// A PostgreSQL statement run with its parameters bound by libpq's own protocol: the text goes
// to the server as written (placeholders as $n), each value travels apart from it, and the rows
// come back one at a time. Qt's driver would rewrite every "?" it finds outside single quotes,
// also in dollar-quoted bodies and in the jsonb operators, and sends its values pasted in.
// A statement without parameters runs here too, so that its rows can be read on another thread
// (Qt's connections serve only the thread that opened them); its errors are then worded as Qt
// words them.
#pragma once

#include <QSqlDatabase>
#include <cstdint>
#include <vector>

#include "db/result_fetch.h"
#include "db/statement_params.h"

struct pg_conn;
struct pg_result;

namespace qs {

class PostgresRows final : public DirectRows {
  public:
    // The most parameters whose description libpq reads (a message of 6 + 4n bytes, at most
    // 30,000 for this kind); a statement with more is described without its parameters.
    static constexpr std::size_t kMaxDescribedParams = 7498;

    // The type each parameter is sent as: its --param-type, else 0 for the server to infer.
    static std::vector<unsigned> ParamTypes(const NativeStatement& statement);

    // How errors read where Qt used to run the statement.
    enum class Reading : std::uint8_t {
        Own,      // a plain message
        AsQtDid,  // Qt's driver's messages word for word
    };

    // Sends the statement with its values; throws qs::Error with libpq's message when it
    // cannot be sent. Errors of the statement itself come with the first Next.
    PostgresRows(const QSqlDatabase& db, const NativeStatement& statement,
                 Reading reading = Reading::Own);
    ~PostgresRows() override;
    PostgresRows(const PostgresRows&) = delete;
    PostgresRows& operator=(const PostgresRows&) = delete;

    int Next(QString& error) override;
    void AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields) override;
    // Asks the server to stop a result still coming, and reads what is left of it, so that the
    // connection is free for the next statement.
    void Finish() override;

  private:
    void Drain();
    QString StatementError(const pg_result* r) const;

    pg_conn* conn_;
    pg_result* row_ = nullptr;
    bool done_ = false;
    bool any_row_ = false;  // Qt words an error after the first row apart
    Reading reading_;
    std::vector<std::uint8_t> reads_;  // PgRead per column, decided at the first row
};

}  // namespace qs
