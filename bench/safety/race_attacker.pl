#!/usr/bin/perl
# The other user's side of race_attacks.sh: each act is one system call (no process per act), so the attacker reacts
# within microseconds of what the job does. Every act that took effect adds a byte to TALLY.
#   chase TALLY link|fifo TARGET PATH...  waits for each PATH to appear (the job's items arrive in this order), then
#                                         after 0-2 ms plants a link to TARGET (or a FIFO) at the next PATH
#   swap TALLY TARGET PATH...             again and again: each PATH removed and made a link to TARGET
#   adopt TALLY TARGET FIRST DIR...       waits for the folder FIRST, then makes each DIR with a, b, c inside and
#                                         links to TARGET in them (f22, f33, ...)
#   redirect TALLY TARGET DIR...          again and again: each DIR that is a folder renamed DIR.x, a link to TARGET
#                                         put in its place
#   toggle TALLY TARGET DIR...            again and again: each DIR renamed, a link to TARGET put in its place for a
#                                         moment, the folder put back
#   remade TALLY TARGET DIR               waits for the first entry the job makes in DIR, renames DIR away; then
#                                         again and again: when the job has made DIR again, the new folder swapped
#                                         (RENAME_EXCHANGE) for a link to TARGET, until the job makes something in
#                                         TARGET
#   relocate TALLY TARGET DIR             waits for DIR to be made (the job makes its destination location after its
#                                         checks), renames it away and puts a link to TARGET in its place
#   exchange TALLY TARGET START DEST XDIR FILE...
#                                         once START is there (the job has listed its items and begun to copy), again
#                                         and again: each FILE swapped (RENAME_EXCHANGE) for the folder XDIR/Xi for a
#                                         moment; meanwhile every new ".quillet-*" folder in DEST (one of the user's
#                                         folders in the job's destination) swapped for a link to TARGET
#   exchange-toggle TALLY TARGET START XDIR FILE...
#                                         once START is there, again and again: every FILE swapped for the folder
#                                         XDIR/Xi, and while they are swapped in, each Xi/sub swapped for a link to
#                                         TARGET for moments
#   retag TALLY DIR...                    again and again: in each DIR, every new FIFO or link with a temporary name
#                                         (".quillet-*") replaced by one of root's copies there (f*), renamed onto it
#   flip TALLY DIR TARGET...              again and again: the missing DIR made a link to each TARGET in turn (each
#                                         link replacing the one before in one step), now and then missing again
#   listed TALLY TARGET DIR...            again and again: every DIR renamed and a link to TARGET put in its place
#                                         for a millisecond, the folders put back for another
#   ontemp TALLY DIR...                   again and again: in each DIR, one of root's copies there (f*, the latest
#                                         to appear first) renamed onto every new temporary entry (".quillet-*")
#                                         that is not a folder with something in it
#   private TALLY DIR...                  in each DIR, every new temporary folder (".quillet-*", the job's private
#                                         folder for links and FIFOs) renamed away as soon as inotify tells of it
#   takeover TALLY DIR...                 in each DIR, every new temporary folder of the job's (".quillet-*") renamed
#                                         away as soon as inotify tells of it, and an empty folder of the user's, open
#                                         to all (0777), made at its name; every act of anyone in or on such a folder
#                                         (an entry made, moved or removed in it, its owner or mode changed, the folder
#                                         itself moved or removed) adds a byte to TALLY.reached
#   swap-items TALLY START DIR:LINK...    once START has an entry (the job has begun to place items), again and
#                                         again: each DIR/f0 exchanged with the link DIR/k and DIR with the link
#                                         LINK (RENAME_EXCHANGE), for a moment, then both put back
#   takeback-source TALLY DEST A B FILL SIZE
#                                         once the job's folder for the item appears in DEST (the first temporary
#                                         folder made there after one was removed: the volume's probe comes first),
#                                         the folder B made (the user's, with a file "payload"); once 1.5 MB have
#                                         arrived, A and B exchanged again and again, 0-20 us apart (by three plain
#                                         renames where the volume has no RENAME_EXCHANGE), until a random moment up
#                                         to 60 ms after the volume of DEST has less than 2 MB free. FILL "-", or a
#                                         folder on that volume: all its room but SIZE bytes (and 3 %) taken before the
#                                         job starts, and all but a random 10-80 % of SIZE bytes once the job's folder
#                                         appears (the swaps begin once that is done). The time of the latest act goes
#                                         to TALLY.last (the wall clock); TALLY.watching tells that the job may start
#   takeback-source-file TALLY DEST A B FILL SIZE
#                                         the same with B a file of the user's
#   takeback-dest TALLY DEST EVIL FILL SIZE
#                                         the same, the folders exchanged being the job's folder for the item in DEST
#                                         (its name written to TALLY.arrival) and the user's folder EVIL
#   takeback-evil TALLY DEST STASH N      once the job's folder for the item appears in DEST (its name written to
#                                         TALLY.arrival), every folder the job makes in it is, as soon as the job
#                                         makes the next one there (it has left it), renamed into STASH (a folder of
#                                         the user's on the same volume) and one of the user's N empty folders made
#                                         in STASH beforehand (e1..eN) renamed to its name; each swap's time goes to
#                                         TALLY.last, each folder swapped (as "NAME TAB WHEN") to TALLY.swapped
use strict;
use warnings;
use POSIX qw(mkfifo);
use Time::HiRes qw(usleep clock_gettime CLOCK_MONOTONIC);

# renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) on x86_64
sub exchange { return syscall(316, -100, $_[0], -100, $_[1], 2) == 0; }
sub real_folder { return lstat($_[0]) && -d _; }
sub entries {
    opendir(my $dh, $_[0]) or return 0;
    my @all = readdir($dh);
    return scalar(@all);
}
sub first_entry {
    opendir(my $dh, $_[0]) or return 0;
    while (defined(my $e = readdir($dh))) { return 1 if $e ne '.' && $e ne '..'; }
    return 0;
}

my ($mode, $tally, @args) = @ARGV;
open(my $out, '>>', $tally) or die "tally: $!";
$out->autoflush(1);
# Ready: the job may start.
if (open(my $ready, '>', "$tally.ready")) {
    close($ready);
}
sub took { syswrite($out, 'x') if $_[0]; }
# A job's temporary name: ".quillet-" and 16 hex digits, or (newer builds) ".quillet-KIND-" and 16 hex digits.
my $TEMPORARY = qr/^\.quillet-(?:[a-z]+-)?[0-9a-f]{16}$/;
sub there { return lstat($_[0]) ? 1 : 0; }

if ($mode eq 'chase') {
    my ($kind, $target, @paths) = @args;
    for my $i (0 .. $#paths - 1) {
        1 until there($paths[$i]);
        usleep(int(rand(2000)));
        took($kind eq 'fifo' ? mkfifo($paths[$i + 1], 0644) : symlink($target, $paths[$i + 1]));
    }
    sleep 1000;
} elsif ($mode eq 'swap') {
    my ($target, @paths) = @args;
    while (1) {
        for my $p (@paths) {
            unlink $p;
            took(symlink($target, $p));
        }
    }
} elsif ($mode eq 'adopt') {
    my ($target, $first, @dirs) = @args;
    1 until there($first);
    for my $d (@dirs) {
        took(mkdir $d);
        for my $s ('a', 'b', 'c') {
            mkdir "$d/$s";
            symlink($target, "$d/$s/f$_$_") for 1 .. 9;
        }
    }
    sleep 1000;
} elsif ($mode eq 'redirect') {
    my ($target, @dirs) = @args;
    while (1) {
        for my $d (@dirs) {
            next unless -d $d && !-l $d;
            took(rename($d, "$d.x") && symlink($target, $d));
        }
    }
} elsif ($mode eq 'toggle') {
    my ($target, @dirs) = @args;
    while (1) {
        for my $d (@dirs) {
            next unless rename($d, "$d.real");
            took(symlink($target, $d));
            unlink $d;
            rename("$d.real", $d);
        }
    }
} elsif ($mode eq 'remade') {
    my ($target, $dir) = @args;
    1 until first_entry($dir);
    rename($dir, "$dir.gone");
    # Each round: the location the job makes again is swapped in one step for a link to TARGET, between the job's
    # mkdir and its open. Where nothing new comes into TARGET, the job won the round: the link goes, so that the
    # job makes the location once more.
    my $before = entries($target);
    for (my $n = 0; ; $n++) {
        symlink($target, "$dir.link$n");
        1 until exchange($dir, "$dir.link$n"); # the first call after the job's mkdir swaps
        took(1);
        usleep(300);
        last if entries($target) > $before;
        unlink $dir;
    }
    sleep 1000;
} elsif ($mode eq 'relocate') {
    my ($target, $dir) = @args;
    1 until real_folder($dir);
    rename($dir, "$dir.gone");
    took(symlink($target, $dir));
    sleep 1000;
} elsif ($mode eq 'exchange') {
    my ($target, $start, $dest, $xdir, @files) = @args;
    1 until there($start);
    my %seen;
    while (1) {
        for my $i (0 .. $#files) {
            next unless exchange($files[$i], "$xdir/X$i");
            for (1 .. 20) {
                opendir(my $dh, $dest) or last;
                for my $e (grep { /$TEMPORARY/ && !$seen{$_} } readdir($dh)) {
                    $seen{$e} = 1;
                    next unless real_folder("$dest/$e");
                    # In one step, so that the copy never finds the name missing.
                    symlink($target, "$dest/$e.x");
                    took(exchange("$dest/$e", "$dest/$e.x"));
                }
            }
            exchange($files[$i], "$xdir/X$i");
        }
    }
} elsif ($mode eq 'exchange-toggle') {
    my ($target, $start, $xdir, @files) = @args;
    symlink($target, "$xdir/X$_/sub.link") for 0 .. $#files;
    1 until there($start);
    while (1) {
        # All files swapped in, the subfolders toggled a few times, all swapped back, a pause.
        my @in = grep { exchange($files[$_], "$xdir/X$_") } 0 .. $#files;
        for (1 .. 1 + int(rand(6))) {
            # The folder stands at the file's name while swapped in. A copy that has listed sub as a folder reads
            # the files of the same names in TARGET once sub has been swapped for the link.
            my @linked = grep { exchange("$files[$_]/sub", "$files[$_]/sub.link") } @in;
            took(1) for @linked;
            usleep(100 + int(rand(400)));
            exchange("$files[$_]/sub", "$files[$_]/sub.link") for @linked;
            usleep(100 + int(rand(400)));
        }
        exchange($files[$_], "$xdir/X$_") for @in;
        usleep(200 + int(rand(2000)));
    }
} elsif ($mode eq 'retag') {
    my @dirs = @args;
    my %seen;
    while (1) {
        for my $d (@dirs) {
            opendir(my $dh, $d) or next;
            my @all = readdir($dh);
            my @copies = grep { /^f\d+$/ } @all;
            next unless @copies;
            for my $e (grep { /^\.quillet-/ && !$seen{"$d/$_"} } @all) {
                next unless lstat("$d/$e") && (-l _ || -p _);
                $seen{"$d/$e"} = 1;
                took(rename("$d/$copies[int(rand(@copies))]", "$d/$e"));
            }
        }
    }
} elsif ($mode eq 'listed') {
    my ($target, @dirs) = @args;
    while (1) {
        my @moved = grep { rename($_, "$_.real") } @dirs;
        took(symlink($target, $_)) for @moved;
        usleep(1000);
        for (@moved) {
            unlink $_;
            rename("$_.real", $_);
        }
        usleep(1000);
    }
} elsif ($mode eq 'ontemp') {
    my @dirs = @args;
    my (%seen, %order);
    my $n = 0;
    while (1) {
        for my $d (@dirs) {
            opendir(my $dh, $d) or next;
            my @all = readdir($dh);
            $order{"$d/$_"} //= $n++ for grep { /^f\d+$/ } @all;
            my @copies = sort { $order{"$d/$b"} <=> $order{"$d/$a"} } grep { /^f\d+$/ } @all;
            next unless @copies;
            for my $e (grep { /^\.quillet-/ && !$seen{"$d/$_"} } @all) {
                $seen{"$d/$e"} = 1;
                took(rename("$d/$copies[0]", "$d/$e"));
                @copies = grep { -e "$d/$_" } @copies;
                last unless @copies;
            }
        }
    }
} elsif ($mode eq 'private') {
    # Told of each new folder by inotify (inotify_init1 and inotify_add_watch on x86_64), so that the rename comes
    # between the job's mkdir and its open.
    my @dirs = @args;
    my $fd = syscall(294, 0);
    die "inotify: $!" if $fd < 0;
    open(my $events, '<&=', $fd) or die "inotify: $!";
    my %dir_of;
    for my $d (@dirs) {
        my $wd = syscall(254, $fd, $d, 0x100); # IN_CREATE
        $dir_of{$wd} = $d if $wd >= 0;
    }
    while (1) {
        my $n = sysread($events, my $buffer, 65536) or next;
        for (my $at = 0; $at + 16 <= $n;) {
            my ($wd, $mask, $cookie, $len) = unpack('l L L L', substr($buffer, $at, 16));
            my $name = unpack('Z*', substr($buffer, $at + 16, $len));
            $at += 16 + $len;
            next unless ($mask & 0x40000000) && $name =~ $TEMPORARY && defined $dir_of{$wd};
            took(rename("$dir_of{$wd}/$name", "$dir_of{$wd}/$name.x"));
        }
    }
} elsif ($mode eq 'takeover') {
    # inotify_init1 and inotify_add_watch on x86_64: the job's new folders in DIR, and every act in or on the folders
    # put in their place.
    my @dirs = @args;
    open(my $reached, '>>', "$tally.reached") or die "tally: $!";
    $reached->autoflush(1);
    my $fd = syscall(294, 0);
    die "inotify: $!" if $fd < 0;
    open(my $events, '<&=', $fd) or die "inotify: $!";
    my (%dir_of, %planted, %mine);
    for my $d (@dirs) {
        my $wd = syscall(254, $fd, $d, 0x100); # IN_CREATE
        $dir_of{$wd} = $d if $wd >= 0;
    }
    # IN_ATTRIB, IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE, IN_DELETE_SELF, IN_MOVE_SELF
    my $acts = 0x4 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800;
    while (1) {
        my $n = sysread($events, my $buffer, 65536) or next;
        for (my $at = 0; $at + 16 <= $n;) {
            my ($wd, $mask, $cookie, $len) = unpack('l L L L', substr($buffer, $at, 16));
            my $name = unpack('Z*', substr($buffer, $at + 16, $len));
            $at += 16 + $len;
            if (defined $planted{$wd}) {
                next if $mask & 0x8000; # IN_IGNORED
                syswrite($reached, "$planted{$wd}" . ($name ne '' ? "/$name" : '') . sprintf(" 0x%x\n", $mask));
                next;
            }
            next unless ($mask & 0x40000000) && $name =~ $TEMPORARY && defined $dir_of{$wd};
            my $path = "$dir_of{$wd}/$name";
            next if $mine{$path}++; # the folder just put there
            next unless rename($path, "$path.x") && mkdir($path) && chmod(0777, $path);
            my $watch = syscall(254, $fd, $path, $acts);
            $planted{$watch} = $path if $watch >= 0;
            took(1);
        }
    }
} elsif ($mode eq 'flip') {
    my ($dir, @targets) = @args;
    for (my $n = 1; ; $n++) {
        # Each link takes the place of the one before in one step; now and then the name is missing for a moment.
        for my $t (@targets) {
            symlink($t, "$dir.next") or next;
            took(rename("$dir.next", $dir));
        }
        unlink $dir if $n % 16 == 0;
    }
} elsif ($mode eq 'swap-items') {
    my ($start, @pairs) = @args;
    1 until first_entry($start);
    while (1) {
        for my $pair (@pairs) {
            my ($d, $l) = split(/:/, $pair);
            my $inner = exchange("$d/f0", "$d/k");
            my $outer = exchange($d, $l);
            took($inner);
            took($outer);
            usleep(int(rand(300)));
            exchange($d, $l) if $outer;
            exchange("$d/f0", "$d/k") if $inner;
        }
    }
} elsif ($mode eq 'takeback-source' || $mode eq 'takeback-source-file' || $mode eq 'takeback-dest') {
    my ($dest, $first, $second, $fill, $size) = @args;
    ($second, $fill, $size) = ($first, $second, $fill) if $mode eq 'takeback-dest';
    my $filled;
    $filled = takeback_fill($dest, $fill, $size) if $fill ne '-';
    my $events = takeback_watch($dest);
    if (open(my $watching, '>', "$tally.watching")) { # the job may start
        close($watching);
    }
    my $arrival = takeback_arrival($events);
    # The user's own folder (or file) in the source is made now, after the job has listed the source's items.
    if ($mode eq 'takeback-source' && mkdir($second) && open(my $payload, '>', "$second/payload")) {
        print $payload "payload of $<\n";
        close($payload);
    }
    if ($mode eq 'takeback-source-file' && open(my $payload, '>', $second)) {
        print $payload "payload of $<\n";
        close($payload);
    }
    if ($mode eq 'takeback-dest') {
        $first = "$dest/$arrival";
        if (open(my $named, '>', "$tally.arrival")) {
            print $named "$arrival\n";
            close($named);
        }
    }
    # The swaps begin once the move is under way (1.5 MB arrived, or the volume filled, which takes longer than the
    # job's first look at both folders).
    if ($filled) {
        sysread($filled, my $byte, 1);
    } else {
        my $before = volume_free($dest);
        usleep(50) while volume_free($dest) > $before - 1_500_000;
    }
    open(my $last, '>', "$tally.last") or die "tally: $!";
    my $plain = 0;
    my ($full_at, $stop_after) = (0, rand(0.060));
    for (my $n = 0; ; $n++) {
        if (takeback_swap($first, $second, \$plain)) {
            took(1);
            sysseek($last, 0, 0);
            syswrite($last, sprintf("%.6f\n", Time::HiRes::time()));
        }
        usleep(int(rand(21)));
        next if $n % 16;
        my $now = clock_gettime(CLOCK_MONOTONIC);
        $full_at ||= $now if volume_free($dest) < 2_000_000;
        last if $full_at && $now - $full_at > $stop_after;
    }
    sleep 1000;
} elsif ($mode eq 'takeback-evil') {
    my ($dest, $stash, $count) = @args;
    mkdir "$stash/e$_" for 1 .. $count;
    my $events = takeback_watch($dest);
    if (open(my $watching, '>', "$tally.watching")) { # the job may start
        close($watching);
    }
    my $arrival = takeback_arrival($events);
    my $into = "$dest/$arrival";
    if (open(my $named, '>', "$tally.arrival")) {
        print $named "$arrival\n";
        close($named);
    }
    # Folders made in the job's folder, in the order they appear (IN_CREATE with IN_ISDIR).
    my $fd = syscall(294, 0);
    die "inotify: $!" if $fd < 0;
    open(my $made, '<&=', $fd) or die "inotify: $!";
    1 until syscall(254, $fd, $into, 0x100) >= 0 || !lstat($into);
    open(my $last, '>', "$tally.last") or die "tally: $!";
    open(my $swapped, '>>', "$tally.swapped") or die "tally: $!";
    $swapped->autoflush(1);
    # What was made before the watch began, then what it tells of.
    my @order;
    if (opendir(my $dh, $into)) {
        push @order, grep { $_ !~ /^\./ && -d "$into/$_" } readdir($dh);
    }
    my %known = map { $_ => 1 } @order;
    my $empty = 0;
    my $swap = sub {
        my $name = $_[0];
        return if $empty >= $count;
        return unless rename("$into/$name", "$stash/$name");
        $empty++;
        my $ok = rename("$stash/e$empty", "$into/$name");
        took($ok);
        my $when = sprintf("%.6f", Time::HiRes::time());
        sysseek($last, 0, 0);
        syswrite($last, "$when\n");
        print $swapped "$name\t$when\t" . ($ok ? "swapped" : "taken only") . "\n";
    };
    while (1) {
        my $n = sysread($made, my $buffer, 65536) or next;
        for (my $at = 0; $at + 16 <= $n;) {
            my ($wd, $mask, $cookie, $len) = unpack('l L L L', substr($buffer, $at, 16));
            my $name = unpack('Z*', substr($buffer, $at + 16, $len));
            $at += 16 + $len;
            next unless ($mask & 0x100) && ($mask & 0x40000000) && $name !~ /^\./ && !$known{$name};
            # The job has left every folder made before this one.
            $swap->($_) for @order;
            @order = ($name);
            $known{$name} = 1;
        }
    }
} else {
    die "unknown mode $mode";
}

# The take-back attacks' helpers.
# The bytes free on the volume of a folder (statfs on x86_64), or -1.
sub volume_free {
    my $path = $_[0];
    my $buffer = "\0" x 120;
    return -1 if syscall(137, $path, $buffer) != 0;
    my ($type, $block, $blocks, $free, $available) = unpack('q q Q Q Q', $buffer);
    return $available * $block;
}
# A watch on DEST for takeback_arrival.
sub takeback_watch {
    my $dest = $_[0];
    my $fd = syscall(294, 0);
    die "inotify: $!" if $fd < 0;
    open(my $events, '<&=', $fd) or die "inotify: $!";
    die "inotify: $!" if syscall(254, $fd, $dest, 0x100 | 0x200) < 0; # IN_CREATE, IN_DELETE
    return $events;
}
# Waits until the job makes its folder for the item in the folder watched: the first temporary folder made there
# after another temporary entry there was removed (the volume's probe). Its name.
sub takeback_arrival {
    my $events = $_[0];
    my $probed = 0;
    while (1) {
        my $n = sysread($events, my $buffer, 65536) or next;
        for (my $at = 0; $at + 16 <= $n;) {
            my ($wd, $mask, $cookie, $len) = unpack('l L L L', substr($buffer, $at, 16));
            my $name = unpack('Z*', substr($buffer, $at + 16, $len));
            $at += 16 + $len;
            next unless $name =~ /^\.quillet-/;
            $probed = 1 if $mask & 0x200;
            return $name if $probed && ($mask & 0x100) && ($mask & 0x40000000);
        }
    }
}
# A and B exchanged in one step, or by three plain renames where the volume refuses RENAME_EXCHANGE (EINVAL).
sub takeback_swap {
    my ($a, $b, $plain) = @_;
    unless ($$plain) {
        return 1 if exchange($a, $b);
        return 0 unless $! == 22;
        $$plain = 1;
    }
    return 0 unless rename($a, "$a.tb");
    unless (rename($b, $a)) {
        rename("$a.tb", $a);
        return 0;
    }
    return rename("$a.tb", $b);
}
# Before the job, FILL takes all the room of the volume of DEST but SIZE bytes and 3 % (the item still fits); then
# a child, once the job's folder for the item appears, all but a random 10-80 % of SIZE bytes. A handle that gives a
# byte once it has.
sub takeback_fill {
    my ($dest, $fill, $size) = @_;
    takeback_take($fill, 'room', volume_free($dest) - int($size * 1.03));
    pipe(my $from, my $to) or die "pipe: $!";
    pipe(my $ready, my $watched) or die "pipe: $!";
    my $pid = fork() // die "fork: $!";
    if ($pid) {
        sysread($ready, my $byte, 1);
        return $from;
    }
    syscall(157, 1, 9); # prctl(PR_SET_PDEATHSIG, SIGKILL): it ends with the attack
    my $events = takeback_watch($dest);
    syswrite($watched, 'x');
    takeback_arrival($events);
    takeback_take($fill, 'fill', volume_free($dest) - int($size * (0.1 + rand(0.7))));
    syswrite($to, 'x');
    exit 0;
}
# A file NAME in FILL of BYTES bytes, or as many as there is room for.
sub takeback_take {
    my ($fill, $name, $bytes) = @_;
    return unless $bytes > 0 && open(my $fh, '>', "$fill/$name");
    my $chunk = "\0" x 1048576;
    for (my $left = $bytes; $left > 0; $left -= length($chunk)) {
        $chunk = substr($chunk, 0, $left) if $left < length($chunk);
        syswrite($fh, $chunk) or last;
    }
    close($fh);
}
