# The operator panel: browses, zooms, turns and switches sides of the active display window, and shows
# its settings and the pixel under the right mouse button.
wm title . "Display Panel"
frame .nav
button .nav.prev -text "<<" -command {cqDisplayCommand 905 -1 0}
button .nav.next -text ">>" -command {cqDisplayCommand 905 1 0}
button .nav.all -text "All >>" -command {cqDisplayCommand 905 1 all}
button .nav.latest -text "Latest" -command {cqDisplayCommand 906}
pack .nav.prev .nav.next .nav.all .nav.latest -side left
frame .view
button .view.in -text "+" -command {cqDisplayCommand 910}
button .view.out -text "-" -command {cqDisplayCommand 911}
button .view.fit -text "Fit" -command {cqDisplayCommand 980}
foreach r {0 90 180 270} {
    button .view.r$r -text "$r" -command [list cqDisplayCommand 950 $r]
}
pack .view.in .view.out .view.fit .view.r0 .view.r90 .view.r180 .view.r270 -side left
frame .side
button .side.front -text "Front" -command {cqDisplayCommand 904 0}
button .side.back -text "Back" -command {cqDisplayCommand 904 2}
button .side.new -text "New window" -command {cqOpenDisplay 50 50 580 440 100}
pack .side.front .side.back .side.new -side left
label .config -anchor w -width 60
label .pixel -anchor w -width 60
pack .nav .view .side .config .pixel -fill x

proc showConfig {} {
    .config configure -text [GetcqDisplayConfig]
}
bind . <<NewActiveWindow>> showConfig
bind . <<Monitoring>> {.pixel configure -text [format "x %%d y %%d value %%06x" %x %y %t]}
showConfig
wm deiconify .
