#pragma once

#include <QJsonObject>
#include <QString>

namespace vesk {

// A paid plan as the backend offers it. Bought on the web site, never in the
// app; the client only shows it.
struct Plan
{
    QString name;
    QString code;
    double price = 0;
    QString currency;
    qint64 duration_days = 0;
    qint64 max_devices = 0;

    // Reads one plan; a present value of the wrong type fails the read
    // (RecordFormatError), also in the fields that are only checked.
    static Plan fromJson(const QJsonObject &object);

    // "KES 500": the currency, a blank, the price rounded to a whole number.
    QString formattedPrice() const;
    // "Weekly", "Monthly", "Yearly", or "90 days".
    QString durationLabel() const;
    // The plan the screen puts forward: its code contains "monthly" (case matters).
    bool isHighlighted() const;

    friend bool operator==(const Plan &, const Plan &) = default;
};

} // namespace vesk
