import QtQuick
import VeskVPN

// Every start begins here: the brand while the client decides where to go.
Item {
    id: screen
    objectName: "splashScreen"
    property var params: ({})

    SplashController {
        id: controller
    }
    // The decision waits for the splash's first frame, so a start shows
    // something at once and builds the next screen behind it.
    FirstFrameWatch {
        onPassed: controller.checkAuth()
    }

    SplashBrand {
        anchors.centerIn: parent
    }
}
