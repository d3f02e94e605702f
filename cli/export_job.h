// One export: the connection definition read and opened, the statement run on a forward-only
// cursor, and its records written straight into an XLSX workbook.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "cli/options.h"
#include "export/types.h"

namespace qs::cli {

class Progress;
class SignalWatch;

// Thrown when a signal cancelled the export.
class Cancelled : public Error {
  public:
    explicit Cancelled(int signal_number)
        : Error("cancelled by a signal"), signal_number_(signal_number) {}
    int SignalNumber() const { return signal_number_; }

  private:
    int signal_number_;
};

struct SheetSummary {
    QString name;
    std::int64_t rows = 0;
};

struct ExportSummary {
    std::int64_t rows = 0;
    int sheets = 0;
    std::int64_t bytes = 0;
    std::int64_t truncated_cells = 0;
    std::vector<SheetSummary> sheet_rows;  // every sheet, in workbook order
};

class ExportJob {
  public:
    ExportJob(const Options& options, QString definitions_path);

    // The definition's entries, once Run has read them (for keeping secrets out of messages).
    const QStringList& Definition() const { return definition_; }

    // Reads the statements, checks their parameters, connects and writes every result in turn.
    // Throws qs::Error with the database's message, or Cancelled.
    ExportSummary Run(SignalWatch& watch, Progress& progress);

  private:
    void ReadDefinition();
    void CheckParams(const QStringList& statements) const;

    const Options& options_;
    QString definitions_path_;
    QStringList definition_;
    QString section_;  // the connection's name as the file spells it
};

}  // namespace qs::cli
