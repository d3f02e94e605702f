// SPDX-License-Identifier: Apache-2.0
// The window's export command: refuses when there is no whole result, asks for the file and for
// typed cells, writes the workbook with its progress shown while the rest of the result is read
// (the file is replaced only when complete), and offers to open it.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "app/window_services.h"

class QWidget;

namespace qs {

class DbThread;
class GridAdapter;
class Query;

class ExportCommand {
  public:
    // Everything is borrowed from the window, which outlives the command.
    ExportCommand(QWidget* window, WindowServices& services, Query& query, GridAdapter& grid,
                  DbThread& thread);

    // A result the command saves: the single grid's, or a script tab's.
    struct Source {
        Query* query;
        GridAdapter* grid;
    };
    // The result saved, and every result of a script (in order, the current one among them),
    // which the save dialog then offers to save as one sheet each; fewer than two offer nothing.
    void SetSources(Source current, std::vector<Source> every = {});

    // Runs the command; throws qs::Error when it fails, SilentAbort when the operator cancelled.
    // A cancelled save dialog ends it quietly.
    void Run();
    // The save dialog's settings; the name chosen last is offered again.
    const SaveDialog& Dialog() const { return save_dialog_; }

    // The settings key of the typed-cells choice, remembered between runs.
    static constexpr const char* kTypedCellsKey = "Export/TypedCells";
    // What the command says when there is no result, when the name chosen is no file, and when
    // nothing opens the saved file.
    static QString NoResultText();
    static QString NotAFileText(const QString& file_name);
    static QString NoProgramText(const QString& file_name);
    static QString SelectedAndEveryText();

    // The confirmation shown after an export; it says how many texts were cut to what a cell holds.
    static QString SavedQuestion(const QString& file_name, std::int64_t truncated_cells = 0,
                                 std::int64_t replaced_chars = 0);

  private:
    void FetchRestForExport(Query& query);
    // Writes the workbook of every result, one after the other through the multi-sheet writer.
    void WriteEveryResult(const QString& file_name, bool typed, std::int64_t& truncated,
                          std::int64_t& replaced);

    QWidget* window_;
    WindowServices& services_;
    Query* query_;
    GridAdapter* grid_;
    std::vector<Source> every_;
    DbThread& thread_;
    SaveDialog save_dialog_;
};

}  // namespace qs
