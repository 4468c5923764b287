import QtQuick

// An outlined icon of assets/icons/outline in a theme colour.
Image {
    property string name
    property color color
    property int size: 24

    // "#" would start a URL fragment, so the colour goes without it.
    source: name ? "image://icons/" + name + "/" + String(color).substring(1) : ""
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    asynchronous: false
}
