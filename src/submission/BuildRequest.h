#pragma once

#include "EngineEntry.h"
#include "SiteDetails.h"

#include <QString>

// A site-details value made safe for a request address: every character but ASCII letters and
// digits and - . _ ~ / : @ ! $ ' ( ) * , is percent-encoded as UTF-8. Addresses, e-mail
// addresses and plain keywords pass unchanged; "&", "#", "+", "?", ";", "=" and spaces can no
// longer cut or rewrite the request (some servers split a query on ";" as well as on "&").
QString encodeSiteValue(const QString &value);

// The engine's add-URL request for the given site details: the host, then the request parts in
// order. Fixed texts stand as they are; an empty value adds nothing and the texts around it stay.
QString BuildRequest(const EngineEntry &entry, const SiteDetails &details);
