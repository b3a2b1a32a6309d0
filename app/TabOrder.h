#pragma once

class QWidget;

// Chains the window's Tab stops in the order the eye reads its layout: the groups column
// by column (left to right, each column top to bottom), and inside a group row by row,
// left to right. Creation order stays irrelevant, so a control added later to any group
// still falls into place. Call once every control exists.
void OrderTabsByLayout(QWidget* window);
