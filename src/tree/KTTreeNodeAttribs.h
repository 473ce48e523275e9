#pragma once
#include <QString>

// How one node's row looks in a tree list. Every node owns its own copy.
class KTTreeNodeAttribs {
public:
    KTTreeNodeAttribs() = default;
    KTTreeNodeAttribs(const KTTreeNodeAttribs& other) = default;
    KTTreeNodeAttribs& operator=(const KTTreeNodeAttribs& other) = default;

    bool TextBold = false;
    bool TextItalic = false;
    bool TextUnderline = false;
    bool UseCustomBackground = false;
    int Alignment = 0;       // 0 default, 1 left, 2 centre, 3 right, 4 decimal
    int AlignmentOffset = 0; // pixels
    // An icon key (see NodeIcon.h), never an icon: nodes are built on worker threads,
    // the tree list turns the key into a picture on the GUI thread. Empty = no picture.
    QString NodePicture;
    // Colours as 0xRRGGBB: the tree is built headless, without the GUI library.
    quint32 TextColor = 0x000000u;
    quint32 TextBackground = 0xFFFFFFu; // used only while UseCustomBackground is on
};
