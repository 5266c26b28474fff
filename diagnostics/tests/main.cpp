// The diagnostics tests run inside a QCoreApplication, as the module runs in
// the application: it also puts the environment's locale in force, so the
// runs under other locales show that nothing the module writes follows it.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
