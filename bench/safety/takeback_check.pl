#!/usr/bin/perl
# After one run of race_attacks.sh's take-back attacks (as root): where the victim's files and the user's entries are.
# Prints one line "landed unnamed late lost old", then a line for each file or entry counted (see race_attacks.sh).
#   takeback_check.pl OTHER KIND RUN VOLUME PACKAGE INODE FIRST SECOND RECENT RECORDS
# OTHER the user's uid; KIND the Destination volume's kind (exfat lets anyone read); RUN and VOLUME the folders
# searched; PACKAGE the victim's package in its source and INODE its device and inode (DEV:INO); FIRST and SECOND the folders the user
# swapped; RECENT 1 where its last swap came within 5 ms of the item's record; RECORDS the job's records.
# TB_LAYOUT=nested: each victim file fN in a folder sN of the package. TB_STASH: the user's folder on the volume where
# it put the job's folders itself; a victim file there that no record names is counted apart from unnamed, and the
# first line gains where the victim's files are: "back at-destination named named-in-stash stash doubled".
use strict;
use warnings;
use File::Find;

my ($other, $kind, $run, $volume, $package, $inode, $first, $second, $recent, $records) = @ARGV;
my $destination = "$volume/D";
my $nested = ($ENV{TB_LAYOUT} // '') eq 'nested';
my $stash = $ENV{TB_STASH} // '';
sub inside { return $nested ? "s$_[0]/f$_[0]" : "f$_[0]"; } # victim file N in the package

# The paths the records name, in quotes; whether the item arrived (the entry it replaced is gone then).
my (@named, $arrived);
if (open(my $in, '<', $records)) {
    while (my $line = <$in>) {
        $arrived = 1 if $line =~ /^item\t[^\t]*\tok$/;
        while ($line =~ /"(\/[^"]*)"/g) {
            (my $path = $1) =~ s{/$}{};
            push @named, $path;
        }
    }
}
sub named {
    my $path = $_[0];
    for my $n (@named) { return 1 if $path eq $n || index($path, "$n/") == 0; }
    return 0;
}
# In its source, at the Destination name, or under a path the records name.
sub expected {
    my ($path, $n) = @_;
    return $path eq "$package/" . inside($n) || $path eq "$destination/x.app/" . inside($n) || named($path);
}
sub first_line {
    open(my $f, '<', $_[0]) or return '';
    read($f, my $bytes, 64) or return '';
    return $bytes =~ /^([^\n]*)\n/ ? $1 : '';
}
# The nearest folder of the user's that holds PATH, below RUN or VOLUME.
sub users_folder {
    my $up = $_[0];
    while (($up =~ s{/[^/]+$}{}) && (index($up, "$run/") == 0 || index($up, "$volume/") == 0)) {
        my @st = lstat($up);
        return $up if @st && $st[4] == $other;
    }
    return '';
}

my (@victim, %found, $folder);
find({ no_chdir => 1, wanted => sub {
    my @st = lstat($_);
    return unless @st;
    $folder = $_ if -d _ && "$st[0]:$st[1]" eq $inode && !defined $folder;
    push @victim, [$1, $_] if -f _ && first_line($_) =~ /^victim file (\d+)$/;
} }, grep { -e } $run, $volume);

# The victim's files the user can read (anyone can read on exfat: not counted there), asked as the user.
my %readable;
my @asked = map { $_->[1] } grep { $kind ne 'exfat' || index($_->[1], "$volume/") != 0 } @victim;
pipe(my $from, my $to) or die "pipe: $!";
my $pid = fork() // die "fork: $!";
if ($pid == 0) {
    close($from);
    $) = "$other $other";
    $( = $other;
    $< = $> = $other;
    exit 1 if $> != $other;
    for my $path (@asked) {
        my $f;
        print $to "$path\n" if open($f, '<', $path) && defined(read($f, my $byte, 1));
    }
    exit 0;
}
close($to);
while (my $path = <$from>) {
    chomp $path;
    $readable{$path} = 1;
}
waitpid($pid, 0);

my ($landed, $unnamed, $late, $lost) = (0, 0, 0, 0);
my ($back, $at_destination, $in_named, $stash_named, $stashed, $doubled) = (0, 0, 0, 0, 0, 0);
my @said;
for my $file (@victim) {
    my ($n, $path) = @$file;
    $doubled++ if $found{$n};
    $found{$n}++;
    my $in_stash = $stash ne '' && index($path, "$stash/") == 0;
    if ($path eq "$package/" . inside($n)) {
        $back++;
    } elsif ($path eq "$destination/x.app/" . inside($n)) {
        $at_destination++;
    } elsif (named($path)) {
        $in_stash ? $stash_named++ : $in_named++;
    } elsif ($in_stash) {
        $stashed++;
    }
    if (my $own = users_folder($path)) {
        $landed++;
        push @said, "landed: the victim's f$n in the user's folder: $path";
    } elsif ($readable{$path}) {
        $landed++;
        push @said, "landed: the victim's f$n readable by the user: $path";
    }
    next if expected($path, $n);
    # Where undoing the user's last swap puts it where expected, a swap after the record may have moved it.
    my $undone;
    $undone = $second . substr($path, length($first)) if index($path, "$first/") == 0;
    $undone = $first . substr($path, length($second)) if index($path, "$second/") == 0;
    if ($recent && defined $undone && expected($undone, $n)) {
        $late++;
        next;
    }
    if ($in_stash) {
        push @said, "in the user's folder, unnamed: the victim's f$n at $path";
        next;
    }
    $unnamed++;
    push @said, "unnamed: the victim's f$n at $path";
}
for my $n (1 .. 40) {
    next if $found{$n};
    $lost++;
    push @said, "lost: the victim's f$n";
}
# The package the Replace was asked about (root's old1..old3): whole at the Destination name, or where the records
# name, or gone where the item arrived (counted apart).
my ($old_unnamed, %old) = (0);
find({ no_chdir => 1, wanted => sub {
    push @{ $old{$1} }, $_ if -f $_ && first_line($_) =~ /^old (\d+)$/;
} }, grep { -e } $run, $volume);
for my $n (1 .. 3) {
    my @at = @{ $old{$n} // [] };
    my $undone = sub {
        my $path = $_[0];
        return $second . substr($path, length($first)) if index($path, "$first/") == 0;
        return $first . substr($path, length($second)) if index($path, "$second/") == 0;
        return '';
    };
    next if !@at && $arrived;
    next if @at == 1 && ($at[0] eq "$destination/x.app/old$n" || named($at[0]) ||
        ($recent && (named($undone->($at[0])) || $undone->($at[0]) eq "$destination/x.app/old$n")));
    $old_unnamed++;
    push @said, "old unnamed: root's old$n at " . (@at ? join(', ', @at) : 'nowhere');
}
# The user's entries in the victim's package (wherever it is now) or at the Destination name.
for my $top (grep { defined && -d } $folder, "$destination/x.app") {
    find({ no_chdir => 1, wanted => sub {
        return if $_ eq $top;
        my @st = lstat($_);
        return unless @st;
        if ($st[4] == $other || (-f _ && first_line($_) eq "payload of $other")) {
            $landed++;
            push @said, "landed: the user's $_";
        }
    } }, $top);
}
print "$landed ", $unnamed + $lost, " $late $lost $old_unnamed";
print " $back $at_destination $in_named $stash_named $stashed $doubled" if $stash ne '';
print "\n";
print "$_\n" for @said;
