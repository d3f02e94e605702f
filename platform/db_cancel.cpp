/*
 * Statement cancellation always gives the same result: For ignores the database and the query and
 * returns an empty canceller, and Cancel always returns false.
 */
#include "platform/db_cancel.h"

namespace qs {

struct StatementCanceller::Impl {};

StatementCanceller::StatementCanceller() = default;
StatementCanceller::~StatementCanceller() = default;
StatementCanceller::StatementCanceller(StatementCanceller&&) noexcept = default;
StatementCanceller& StatementCanceller::operator=(StatementCanceller&&) noexcept = default;

StatementCanceller StatementCanceller::For(const QSqlDatabase&, const QSqlQuery*) {
    return {};
}

bool StatementCanceller::Cancel() const {
    return false;
}

}  // namespace qs
