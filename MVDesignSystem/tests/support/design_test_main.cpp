// Runs the design-system tests inside a QApplication on the offscreen
// platform, with DejaVu Sans as the text font so that text measures the
// same on every machine.
#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtWidgets/QApplication>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    return RUN_ALL_TESTS();
}
