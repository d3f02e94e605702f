// SPDX-License-Identifier: Apache-2.0
/* The same ten-column grid as bench_export, written by libxlsxwriter in its constant-memory
 * mode: a peer to compare our exporter's time and memory with. Benchmarks only.
 *
 *   peer_libxlsxwriter [--rows N] [--out PATH]
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xlsxwriter.h>

int main(int argc, char** argv) {
    // Defaults are 100000 data rows written to peer.xlsx.
    long long rows = 100000;
    const char* out = "peer.xlsx";
    for (int i = 1; i < argc; ++i) {
        // A flag given last without a value, or any unknown argument, prints the usage text and
        // exits with status 2.
        if (!strcmp(argv[i], "--rows") && i + 1 < argc) rows = atoll(argv[++i]);
        else if (!strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
        else {
            fprintf(stderr, "usage: %s [--rows N] [--out PATH]\n", argv[0]);
            return 2;
        }
    }
    struct timespec t0, t1;
    // The clock covers creating, filling and closing the workbook, and the archive's writing is
    // done in workbook_close.
    clock_gettime(CLOCK_MONOTONIC, &t0);
    // In libxlsxwriter's constant-memory mode each row is flushed as the next one starts, so cells
    // must be written row by row in order; a NULL tmpdir uses the system's temporary directory.
    lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL};
    lxw_workbook* book = workbook_new_opt(out, &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, NULL);
    static const char* titles[] = {"ID", "CODE", "AMOUNT", "PRICE", "RATIO",
                                   "NAME", "NOTE", "BORN", "STAMP", "ACTIVE"};
    for (int c = 0; c < 10; ++c) worksheet_write_string(sheet, 0, (lxw_col_t)c, titles[c], NULL);
    char text[64];
    for (long long i = 0; i < rows; ++i) {
        // Row 0 holds the titles, so record i goes to row i + 1.
        lxw_row_t r = (lxw_row_t)(i + 1);
        worksheet_write_number(sheet, r, 0, (double)(i + 1), NULL);
        snprintf(text, sizeof text, "%lld", 9007199254740993LL + i);
        worksheet_write_string(sheet, r, 1, text, NULL);
        worksheet_write_number(sheet, r, 2, (double)i * 1.25 - 1000.5, NULL);
        worksheet_write_number(sheet, r, 3, (double)(i % 1000) + 0.5, NULL);
        // 0.1f widened to double keeps the float's value, not 0.1 exactly.
        worksheet_write_number(sheet, r, 4, (double)0.1f, NULL);
        // Every seventh row from i = 3 gets text full of markup characters; among the others, i %
        // 13 == 7 gets a fixed multibyte string.
        if (i % 7 == 3) worksheet_write_string(sheet, r, 5, "A&B <c> \"q\" 'a'", NULL);
        else if (i % 13 == 7) worksheet_write_string(sheet, r, 5, "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5", NULL);
        else {
            snprintf(text, sizeof text, "Name %lld", i + 1);
            worksheet_write_string(sheet, r, 5, text, NULL);
        }
        // The note is left out every fifth row (i = 4, 9, ...).
        if (i % 5 != 4) {
            snprintf(text, sizeof text, "note %lld", i + 1);
            worksheet_write_string(sheet, r, 6, text, NULL);
        }
        snprintf(text, sizeof text, "2000-01-%02lld", i % 28 + 1);
        worksheet_write_string(sheet, r, 7, text, NULL);
        // For i = 125 this gives 02:05:00, since 125 / 60 % 24 = 2 and 125 % 60 = 5.
        snprintf(text, sizeof text, "2024-01-01 %02lld:%02lld:00", i / 60 % 24, i % 60);
        worksheet_write_string(sheet, r, 8, text, NULL);
        worksheet_write_string(sheet, r, 9, i % 2 == 0 ? "True" : "False", NULL);
    }
    // The clock is stopped before the error is looked at, and a failed close exits with status 1.
    lxw_error err = workbook_close(book);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    if (err) {
        fprintf(stderr, "libxlsxwriter failed: %s\n", lxw_strerror(err));
        return 1;
    }
    double seconds = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
    // cells counts ten per row, including the notes that were skipped.
    printf("rows=%lld cells=%lld seconds=%.3f\n", rows, rows * 10, seconds);
    return 0;
}
