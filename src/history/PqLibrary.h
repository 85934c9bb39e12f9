#pragma once

#include <libpq-fe.h>

// The few libpq functions the history calls itself, beside Qt's PostgreSQL driver. libpq and
// what it links (TLS, Kerberos, LDAP) are mapped only when a shared history is first opened,
// the same moment Qt loads its driver, which links libpq too; a window or a command that keeps
// the SQLite file never pays for them.
struct PqFunctions
{
    decltype(&PQpingParams) pingParams;
    decltype(&PQstatus) status;
};

// The table, libpq loaded at the first call; nullptr when libpq is not installed.
const PqFunctions *pqFunctions();
