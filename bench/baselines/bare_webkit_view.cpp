// kestrava-bare-webkit-view URL [--compositing always|never]: the least a
// WebKitGTK page viewer can be, what the program's weight and CPU are
// measured against on its default engine. A frameless GTK window of the
// main window's size holding one WebKitWebView that loads URL; website data
// in memory only, and everything else as the engine has it. --compositing
// sets the engine's hardware acceleration policy (the program runs its pages
// without compositing); without it the engine's own default stands.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kestrava-bare-webkit-view URL [--compositing always|never]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* url = nullptr;
    const char* compositing = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compositing") == 0 && i + 1 < argc)
            compositing = argv[++i];
        else if (!url && argv[i][0] != '-')
            url = argv[i];
        else
            return usage();
    }
    if (!url || (compositing && std::strcmp(compositing, "always") != 0 && std::strcmp(compositing, "never") != 0))
        return usage();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "kestrava-bare-webkit-view: no display\n");
        return 1;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare-webkit-view");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(window, 589, 371);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    if (compositing) {
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
        webkit_settings_set_hardware_acceleration_policy(
            settings, std::strcmp(compositing, "always") == 0 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
