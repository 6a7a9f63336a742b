/*
 * Checks how a Linux distribution is recognised from its os-release text and turned into a command
 * that installs missing programs. The text is parsed into keys and values, these select a package
 * manager, and that decides both the command and the package names.
 */
#include "app/toolchain/linux_packages.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(LinuxPackages, ReadsOsReleaseValues) {
  const auto fields = parseOsRelease(" # comment\nID='x'\n=skipped\nno equals\nNAME=\"Pop!_OS\"\n"
                                     "QUOTE='\nEMPTY=\nID=y\nPAIR=a=b\n");
  EXPECT_EQ(fields.value("ID"), "y"); // later keys replace earlier ones
  EXPECT_EQ(fields.value("NAME"), "Pop!_OS");
  EXPECT_EQ(fields.value("QUOTE"), "'"); // a lone quote stays
  EXPECT_EQ(fields.value("PAIR"), "a=b");
  EXPECT_TRUE(fields.contains("EMPTY"));
  EXPECT_FALSE(fields.contains(""));
  EXPECT_EQ(parseOsRelease("ID='x'").value("ID"), "x");
}

TEST(LinuxPackages, NamesTheInstallCommandOfTheDistribution) {
  struct Case {
    const char *osRelease;
    QStringList missing;
    std::optional<QString> command;
  };
  // No command is offered when the distribution has no known manager or when nothing is missing.
  // Package names depend on the manager: xz becomes xz-utils for apt but stays xz for zypper and
  // dnf.
  const Case cases[] = {
      {"ID=pop\nID_LIKE=\"ubuntu debian\"\n", {"curl"}, "sudo apt install curl"},
      {"ID=debian\n", {"curl", "xz"}, "sudo apt install curl xz-utils"},
      {"ID=opensuse-tumbleweed\n", {"curl", "xz"}, "sudo zypper install curl xz"},
      {"ID=sles\n", {"git"}, "sudo zypper install git"},
      {"ID=endeavouros\nID_LIKE=arch\n", {"unzip"}, "sudo pacman -S --needed unzip"},
      {"ID=rocky\nID_LIKE=\"rhel centos fedora\"\n", {"git"}, "sudo dnf install git"},
      {"ID=nixos\n", {"curl"}, std::nullopt},
      {"ID=ubuntu\n", {}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.osRelease);
    EXPECT_EQ(linuxInstallCommand(c.missing, packageManagerFor(c.osRelease)), c.command);
  }
  EXPECT_EQ(linuxPackageNames({"git", "xz"}, LinuxPackageManager::dnf), (QStringList{"git", "xz"}));
}
