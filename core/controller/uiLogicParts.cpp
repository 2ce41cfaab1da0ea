// The controller's window facilities that do more than pass a call on.

#include "core/controller/uiLogicParts.h"

#include "platform/fs/Process.h"

namespace UI {

void uiLogicParts::open_on_desktop(const std::string& target, OpenedTarget what) const
{
    auto failed = [post = post_to_main, what] {
        if (post)
            post(WM_OPEN_FAILED, static_cast<WPARAM>(what), 0);
    };
    const auto command = plat::desktop_open_command(target);
    if (start_program)
        start_program(command, std::move(failed));
    else
        plat::start_watched(command, std::move(failed));
}

}
