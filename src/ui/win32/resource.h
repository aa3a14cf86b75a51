// Resource identifiers of delver.exe, shared by the resource script and the code.
#pragma once

// The program's icon comes first: Explorer shows the icon of the lowest identifier.
#define IDI_DELVER 1
#define IDI_PICKER 2
