// The floor for a windowless start of zarphvpn: a program that starts a core
// application and ends. Built twice: linked with Qt Core only, and linked
// with the GUI libraries as zarphvpn was before its desktop role moved out.
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return 0;
}
