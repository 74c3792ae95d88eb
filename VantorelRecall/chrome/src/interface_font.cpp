#include "vantorel/chrome/interface_font.hpp"

#include <QtGui/QFont>
#include <QtGui/QGuiApplication>

namespace vantorel::chrome {

void useInterfaceFont() {
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("DejaVu Sans")});
    QGuiApplication::setFont(font);
}

}  // namespace vantorel::chrome
