/*
 * Reads header values and display words out of a stored outcome.
 */
#include "HttpOutcome.h"

QByteArray HttpOutcome::header(QByteArrayView name) const
{
    for (const auto &[field, value] : headers) {
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return value;
    }
    // A missing field and one sent empty both give isEmpty().
    return {};
}

QString HttpOutcome::describe() const
{
    if (kind == Kind::Answered)
        return reason.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus)
                                : QStringLiteral("HTTP %1 %2").arg(httpStatus).arg(reason);
    // Still empty while Running.
    return errorText;
}
