import QtQuick
import QtQuick.Layouts
import VeskVPN

// "/": four tabs kept alive together under a bottom navigation bar, the
// side drawer, and the sheets the whole home area may show (built when first
// opened).
Item {
    id: screen
    objectName: "homeScreen"
    property var params: ({})

    HomeShellController {
        id: shell
        onSessionContinueSheetRequested: continueSheet.open()
        onSoftPaywallRequested: paywall.open()
    }

    // After the first frame, as the shell's start-up work asks.
    Connections {
        target: screen.Window.window
        enabled: !shell.started
        function onFrameSwapped() {
            shell.start()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StackLayout {
            objectName: "homeTabs"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: shell.tabIndex

            VpnHomePage {
                onMenuRequested: drawer.open()
            }
            // The other tabs are built when first shown, then kept.
            LazyTab {
                index: 1
                current: shell.tabIndex
                sourceComponent: ServersScreen {
                    embedded: true
                }
            }
            LazyTab {
                index: 2
                current: shell.tabIndex
                sourceComponent: StatsScreen {}
            }
            LazyTab {
                index: 3
                current: shell.tabIndex
                sourceComponent: ProfileScreen {}
            }
        }

        HomeNavigationBar {
            Layout.fillWidth: true
            currentIndex: shell.tabIndex
            onSelected: index => shell.selectTab(index)
        }
    }

    AppDrawer {
        id: drawer
    }

    // The sheets report to the shell through connections declared here: a
    // loaded component reaches this screen's ids only through the loader's
    // context, which the QML tools cannot follow.
    LazySheet {
        id: continueSheet
        sourceComponent: SessionContinuePremiumSheet {}
    }
    Connections {
        id: continueLink
        target: continueSheet.item
        property string choice: ""
        function onChosen(picked) {
            continueLink.choice = picked
            continueSheet.close()
        }
        // The shell acts on the choice once the sheet has closed.
        function onClosed() {
            shell.sessionContinueClosed(continueLink.choice)
            continueLink.choice = ""
        }
    }

    LazySheet {
        id: paywall
        sourceComponent: SoftPaywallSheet {}
    }
    Connections {
        target: paywall.item
        function onUpgradeRequested() {
            shell.openRegisterPage()
        }
        function onClosed() {
            shell.softPaywallClosed()
        }
    }
}
