HP-GL pen plotter (plotter units of 0.025 mm)
Korvelune plotter description: statements begin on the next line
! Every statement: an item number, its values or its program, then ";".
! Programs write quoted texts; "n P" is parameter n; "a b D" writes a with
! b decimals. Plotter units are 1016 to the inch, one to a device unit.
2 6;                                  ! pens in the carousel
3 0;                                  ! ask for pens when a chart needs more
11 1016;                              ! device units per inch, both ways
12 1;                                 ! plotter units per device unit
13 0;                                 ! no quarter turns
9 0, 0;                               ! plotter point of device point (0, 0)
22 0;                                 ! lines from the nearer end; pens change between passes
14 "IN;";                             ! start of a plot
15 "PU;SP0;";                         ! end: pen up, pen back in its holder
6 1 "SP" 1 P 0 D ";";                 ! select pen n
7 1 "PU;";                            ! put a pen away: the next SP takes it back
17 "PU" 1 P 0 D "," 2 P 0 D ";";      ! move to (x, y) with the pen up
18 "PD" 1 P 0 D "," 2 P 0 D ";";      ! draw to (x, y)
19 "PU;";                             ! lift before a pen goes away
! One block for each model served: its plotting area in device units.
1 0;                                  ! Pico: A4 sheet
8 1;
10 10900, 7650;
1 4;                                  ! Maxi: A3 sheet
8 1;
10 15970, 10870;
1 9;                                  ! Wide: A2 sheet
8 1;
10 22810, 15970;
1 17;                                 ! Generic: letter sheet
8 1;
10 10170, 7840;
