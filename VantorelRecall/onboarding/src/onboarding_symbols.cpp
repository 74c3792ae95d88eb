#include "vantorel/onboarding/onboarding_symbols.hpp"

#include <QtCore/QHash>

namespace vantorel::onboarding {

namespace {

// The shapes, without colour: `C` stands for the colour wherever it is stroked or filled.
const QHash<QString, QString>& shapes() {
    static const QHash<QString, QString> table{
        {"rectangle.inset.filled.and.person.filled",
         "<rect x='2' y='4' width='20' height='14' rx='2' fill='none' stroke='C' stroke-width='2'/>"
         "<circle cx='12' cy='10' r='2.5' fill='C'/><path d='M7.5 16c1-2.5 2.6-3.5 4.5-3.5s3.5 1 4.5 3.5z' fill='C'/>"
         "<path d='M8 21h8' stroke='C' stroke-width='2' stroke-linecap='round'/>"},
        {"mic.fill",
         "<rect x='8.5' y='2' width='7' height='12' rx='3.5' fill='C'/>"
         "<path d='M5 11a7 7 0 0 0 14 0M12 18v4' fill='none' stroke='C' stroke-width='2' stroke-linecap='round'/>"},
        {"accessibility",
         "<circle cx='12' cy='4.5' r='2' fill='C'/>"
         "<path d='M4 8.5l8 1.5 8-1.5M12 10v5l-3.5 7M12 15l3.5 7' fill='none' stroke='C' stroke-width='2' "
         "stroke-linecap='round' stroke-linejoin='round'/>"},
        {"checkmark.circle.fill",
         "<circle cx='12' cy='12' r='10' fill='C'/>"
         "<path d='M7.5 12.5l3 3 6-6.5' fill='none' stroke='#000' stroke-opacity='0.75' stroke-width='2.2' "
         "stroke-linecap='round' stroke-linejoin='round'/>"},
        {"checkmark.circle",
         "<circle cx='12' cy='12' r='9.5' fill='none' stroke='C' stroke-width='2'/>"
         "<path d='M7.5 12.5l3 3 6-6.5' fill='none' stroke='C' stroke-width='2' stroke-linecap='round' "
         "stroke-linejoin='round'/>"},
        {"xmark", "<path d='M6 6l12 12M18 6L6 18' stroke='C' stroke-width='2.4' stroke-linecap='round'/>"},
        {"hand.draw",
         "<path d='M9 12V5.5a1.5 1.5 0 0 1 3 0V11m0-1.5a1.5 1.5 0 0 1 3 0V12m0-1a1.5 1.5 0 0 1 3 0v4c0 4-2.5 6-5.5 "
         "6S8 19.5 6.5 17L4.6 13.8a1.5 1.5 0 0 1 2.5-1.6L9 14.5' fill='none' stroke='C' stroke-width='1.8' "
         "stroke-linecap='round' stroke-linejoin='round'/>"},
        {"exclamationmark.circle",
         "<circle cx='12' cy='12' r='9.5' fill='none' stroke='C' stroke-width='2'/>"
         "<path d='M12 7v6' stroke='C' stroke-width='2.2' stroke-linecap='round'/><circle cx='12' cy='16.5' r='1.3' "
         "fill='C'/>"},
        {"exclamationmark.triangle",
         "<path d='M12 3L2 20.5h20z' fill='none' stroke='C' stroke-width='2' stroke-linejoin='round'/>"
         "<path d='M12 9.5v5' stroke='C' stroke-width='2.2' stroke-linecap='round'/><circle cx='12' cy='17.5' "
         "r='1.2' fill='C'/>"},
        {"dot.radiowaves.left.and.right",
         "<circle cx='12' cy='12' r='2.2' fill='C'/>"
         "<path d='M8 8a5.5 5.5 0 0 0 0 8M16 8a5.5 5.5 0 0 1 0 8M5 5a10 10 0 0 0 0 14M19 5a10 10 0 0 1 0 14' "
         "fill='none' stroke='C' stroke-width='1.8' stroke-linecap='round'/>"},
        {"hand.point.up.left",
         "<path d='M8 3.5l4 7m-1-1.5a1.5 1.5 0 0 1 2.6-1.5l1.2 2m-1.1-1.7a1.5 1.5 0 0 1 2.6-1.5l1 1.8m-.9-1.5a1.5 1.5 "
         "0 0 1 2.6-1.4c1.5 2.7 2.3 5.8.3 8.5-2 2.8-5.7 3.6-8.6 2L6 15.5a1.5 1.5 0 0 1 1.2-2.7l2.3.6L5.6 6.5A1.5 1.5 "
         "0 0 1 8 3.5z' fill='none' stroke='C' stroke-width='1.6' stroke-linejoin='round'/>"},
        {"plus", "<path d='M12 5v14M5 12h14' stroke='C' stroke-width='2.4' stroke-linecap='round'/>"},
        {"globe",
         "<circle cx='12' cy='12' r='9.5' fill='none' stroke='C' stroke-width='1.8'/>"
         "<path d='M2.5 12h19M12 2.5c3 3.2 3 15.8 0 19M12 2.5c-3 3.2-3 15.8 0 19' fill='none' stroke='C' "
         "stroke-width='1.6'/>"},
        {"terminal",
         "<rect x='2.5' y='4' width='19' height='16' rx='2.5' fill='none' stroke='C' stroke-width='1.8'/>"
         "<path d='M6.5 9l3 3-3 3M12 15h5' fill='none' stroke='C' stroke-width='1.8' stroke-linecap='round' "
         "stroke-linejoin='round'/>"},
        {"clock",
         "<circle cx='12' cy='12' r='9.5' fill='none' stroke='C' stroke-width='1.8'/>"
         "<path d='M12 6.5V12l3.5 2.5' fill='none' stroke='C' stroke-width='1.8' stroke-linecap='round'/>"},
        {"arrow.down.circle",
         "<circle cx='12' cy='12' r='9.5' fill='none' stroke='C' stroke-width='1.8'/>"
         "<path d='M12 7v10M7.5 12.5L12 17l4.5-4.5' fill='none' stroke='C' stroke-width='1.8' stroke-linecap='round' "
         "stroke-linejoin='round'/>"},
        {"lock.fill",
         "<rect x='5' y='10.5' width='14' height='11' rx='2' fill='C'/>"
         "<path d='M8 10.5V7.5a4 4 0 0 1 8 0v3' fill='none' stroke='C' stroke-width='2.2'/>"},
        {"app", "<rect x='3' y='3' width='18' height='18' rx='5' fill='none' stroke='C' stroke-width='1.8'/>"},
    };
    return table;
}

}  // namespace

QString OnboardingSymbols::url(const QString& name, const QColor& color) {
    const auto shape = shapes().find(name);
    if (shape == shapes().end()) return {};
    QString body = *shape;
    body.replace(QStringLiteral("'C'"), QLatin1Char('\'') + color.name(QColor::HexRgb) + QLatin1Char('\''));
    const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' opacity='") +
                        QString::number(color.alphaF(), 'f', 3) + QStringLiteral("'>") + body +
                        QStringLiteral("</svg>");
    return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toUtf8().toBase64());
}

}  // namespace vantorel::onboarding
