#pragma once

// The five fixed tools of the workbench, in declaration order (the strip's default order).
// Declared apart from the shell's tab logic so that a tool can name its tab when it hands its
// view to the containers.
enum class MainTab { mirrowDale, notas, terminal, database, explorer };
