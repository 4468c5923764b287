import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VeskVPN

// Three slides for a first start; "Skip" or "Get started" finish them.
Item {
    id: screen
    objectName: "onboardingScreen"
    property var params: ({})
    // Follows the pager whenever it settles on a page.
    property int pageIndex: 0
    readonly property int pageTurnDuration: 300
    readonly property bool lastPage: pageIndex === slides.length - 1
    readonly property var slides: [
        { icon: "shield", title: qsTr("Browse freely, instantly"),
          body: qsTr("Vesk VPN is free, ad-supported, and needs no sign-up. Connect with one tap.") },
        { icon: "crown", title: qsTr("Go Premium when ready"),
          body: qsTr("Remove ads, unlock unlimited ad-supported sessions, and access more servers. Buy a plan on the web — no app store needed.") },
        { icon: "globe", title: qsTr("Servers across Africa & beyond"),
          body: qsTr("Low-latency servers optimised for East African networks, with global nodes for everything else.") }
    ]

    OnboardingController {
        id: controller
    }

    function turnTo(index) {
        pageTurn.from = pager.contentX
        pageTurn.to = index * pager.width
        pageTurn.restart()
    }

    function next() {
        if (lastPage)
            controller.finish()
        else
            turnTo(pageIndex + 1)
    }

    Keys.onRightPressed: if (!lastPage) turnTo(pageIndex + 1)
    Keys.onLeftPressed: if (pageIndex > 0) turnTo(pageIndex - 1)
    focus: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Button {
            objectName: "onboardingSkipButton"
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: Theme.spacingS
            flat: true
            Material.foreground: Theme.primary
            text: qsTr("Skip")
            // Material would set the label in capitals.
            font.capitalization: Font.MixedCase
            onClicked: controller.finish()
            Accessible.onPressAction: controller.finish()
        }

        ListView {
            id: pager
            objectName: "onboardingPager"
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: screen.slides
            // A swipe settles on a page; so does "Next" when its turn ends.
            onMovementEnded: screen.pageIndex = Math.round(contentX / width)
            onWidthChanged: positionViewAtIndex(screen.pageIndex, ListView.Beginning)

            delegate: OnboardingSlide {
                required property var modelData
                width: ListView.view.width
                height: ListView.view.height
                icon: modelData.icon
                title: modelData.title
                body: modelData.body
            }

            NumberAnimation on contentX {
                id: pageTurn
                running: false
                duration: screen.pageTurnDuration
                easing.type: Easing.InOutQuad
                onFinished: screen.pageIndex = Math.round(pager.contentX / pager.width)
            }
        }

        PageDots {
            objectName: "onboardingPageDots"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingM
            count: screen.slides.length
            current: screen.pageIndex
        }

        PrimaryButton {
            objectName: "onboardingNextButton"
            Layout.fillWidth: true
            Layout.margins: Theme.spacingXl
            text: screen.lastPage ? qsTr("Get started") : qsTr("Next")
            onClicked: screen.next()
        }
    }
}
