// The desktop program `quorril`.
#include "app/transform_app.h"

int main(int, char**) {
    skelvane::TransformApp app;
    return app.InitInstance();
}
