// SPDX-License-Identifier: MIT
// The desktop program `quorril`.
#include "app/qt/transform_app.h"

int main(int, char**) {
    skelvane::TransformApp app;
    return app.InitInstance();
}
