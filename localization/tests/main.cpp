// The localization tests run inside a QCoreApplication, which also puts the
// environment's locale in force: the runs under other locales show that no
// rendered text follows it.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
