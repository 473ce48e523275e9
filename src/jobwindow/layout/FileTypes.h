#pragma once
#include <QString>

// The kinds of item the program knows by name: folders, disks and its own preferences file. Linux keeps no
// registry of them; the folder drop areas of the forms name what they accept with All().
namespace FileTypes {
struct FileType {
    QString name;
    QString extensions;
    QString macType;
    QString macCreator;
};

void _Initialize(); // once at start-up, before the application object exists
const FileType& pSpecialFolder();
const FileType& pSpecialDisk();
const FileType& pQuilletPreferencesFile();

// "special/folder;special/disk;#App.kFileTypeQuilletPreferencesFile;", the same in every language.
QString All();
} // namespace FileTypes
