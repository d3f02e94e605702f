// SPDX-License-Identifier: Apache-2.0
/* The floor for reading a Firebird result: a loop of isc_dsql_fetch over a statement's rows that
 * touches every column's bytes, nothing else. With --count the loop only counts the rows: the
 * ceiling of what any client of the library can do. Prints rows=N seconds=S.
 *
 *   bench_fb_fetch [--count] HOST:PATH USER PASSWORD "SELECT ..."
 *
 * The password may also come from the environment (ISC_PASSWORD) with "-" as the argument, so
 * that it does not show in the process list. */
#include <ibase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void die(const ISC_STATUS* status) {
    char text[512];
    const ISC_STATUS* p = status;
    while (fb_interpret(text, sizeof text, &p)) fprintf(stderr, "%s\n", text);
    exit(1);
}

int main(int argc, char** argv) {
    const int count_only = argc > 1 && strcmp(argv[1], "--count") == 0;
    if (count_only) {
        --argc;
        ++argv;
    }
    if (argc != 5) {
        fprintf(stderr, "usage: bench_fb_fetch [--count] HOST:PATH USER PASSWORD|- SQL\n");
        return 2;
    }
    const char* password = strcmp(argv[3], "-") == 0 ? getenv("ISC_PASSWORD") : argv[3];
    if (!password) password = "";
    char dpb[512];
    size_t n = 0;
    dpb[n++] = isc_dpb_version1;
    const char* items[3][2] = {{argv[2], 0}, {password, 0}, {"UTF8", 0}};
    const char tags[3] = {isc_dpb_user_name, isc_dpb_password, isc_dpb_lc_ctype};
    for (int i = 0; i < 3; ++i) {
        size_t len = strlen(items[i][0]);
        if (len > 255 || n + 2 + len > sizeof dpb) return 2;
        dpb[n++] = tags[i];
        dpb[n++] = (char)len;
        memcpy(dpb + n, items[i][0], len);
        n += len;
    }
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    if (isc_attach_database(status, 0, argv[1], &db, (short)n, dpb)) die(status);
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    if (isc_start_transaction(status, &tr, 1, &db, 0, NULL)) die(status);
    if (isc_dsql_allocate_statement(status, &db, &stmt)) die(status);
    XSQLDA* da = calloc(1, XSQLDA_LENGTH(1));
    da->version = SQLDA_VERSION1;
    da->sqln = 1;
    if (isc_dsql_prepare(status, &tr, &stmt, 0, argv[4], SQL_DIALECT_V6, da)) die(status);
    if (da->sqld > da->sqln) {
        int count = da->sqld;
        free(da);
        da = calloc(1, XSQLDA_LENGTH(count));
        da->version = SQLDA_VERSION1;
        da->sqln = (short)count;
        if (isc_dsql_describe(status, &stmt, SQLDA_VERSION1, da)) die(status);
    }
    short* nulls = calloc((size_t)da->sqld, sizeof(short));
    for (int i = 0; i < da->sqld; ++i) {
        XSQLVAR* v = &da->sqlvar[i];
        int extra = (v->sqltype & ~1) == SQL_VARYING ? 2 : 0;
        v->sqldata = malloc((size_t)v->sqllen + (size_t)extra + 8);
        v->sqlind = &nulls[i];
    }
    if (isc_dsql_execute(status, &tr, &stmt, SQL_DIALECT_V6, NULL)) die(status);
    long long rows = 0;
    unsigned long long sum = 0;
    ISC_STATUS rc;
    while ((rc = isc_dsql_fetch(status, &stmt, SQL_DIALECT_V6, da)) == 0) {
        if (count_only) {
            ++rows;
            continue;
        }
        for (int i = 0; i < da->sqld; ++i) {
            const XSQLVAR* v = &da->sqlvar[i];
            if ((v->sqltype & 1) && *v->sqlind < 0) continue;
            int len = v->sqllen;
            if ((v->sqltype & ~1) == SQL_VARYING) len = *(unsigned short*)v->sqldata + 2;
            for (int b = 0; b < len; ++b) sum += (unsigned char)v->sqldata[b];
        }
        ++rows;
    }
    if (rc != 100) die(status);
    isc_dsql_free_statement(status, &stmt, DSQL_drop);
    isc_commit_transaction(status, &tr);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    isc_detach_database(status, &db);
    printf("rows=%lld seconds=%.2f checksum=%llu\n", rows,
           (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9, sum % 1000);
    return 0;
}
