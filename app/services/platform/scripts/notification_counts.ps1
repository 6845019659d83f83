$ErrorActionPreference = 'Stop'
try {
  $today = (Get-Date).Date
  $weekStart = $today.AddDays(-(([int]$today.DayOfWeek + 6) % 7))
  $events = @()
  try {
    $events = @(Get-WinEvent -FilterHashtable @{ LogName = 'Microsoft-Windows-PushNotification-Platform/Operational'; Id = 3052; StartTime = $weekStart } -ErrorAction Stop)
  } catch {
    # Only an empty selection means no notifications; a log that cannot be read is a failure.
    if ($_.FullyQualifiedErrorId -notlike 'NoMatchingEventsFound*') { throw }
    $events = @()
  }
  $dailyCount = 0
  $weeklyCount = 0
  $dailyApps = New-Object 'System.Collections.Generic.Dictionary[string,object]'
  $weeklyApps = New-Object 'System.Collections.Generic.Dictionary[string,object]'
  foreach ($entry in $events) {
    $xml = [xml]$entry.ToXml()
    $appId = $null
    foreach ($item in @($xml.Event.EventData.Data)) {
      if ($item.Name -eq 'AppUserModelId') { $appId = [string]$item.'#text'; break }
    }
    if ([string]::IsNullOrWhiteSpace($appId)) { continue }
    if ($appId.ToLowerInvariant().Contains('ostrel')) { continue }
    $label = $appId
    if ($label -match '^\{[0-9A-Fa-f\- ]+\}$') { $label = 'Windows app' }
    if ($label.Contains('!')) { $label = $label.Substring(0, $label.IndexOf('!')) }
    if ($label.Contains('_')) { $label = $label.Substring(0, $label.IndexOf('_')) }
    if ($label.Contains('.')) {
      $lastPart = $label.Split('.')[-1]
      if (-not [string]::IsNullOrWhiteSpace($lastPart)) { $label = $lastPart }
    }
    $label = ($label -replace '[_-]+', ' ').Trim()
    if ([string]::IsNullOrWhiteSpace($label)) { $label = $appId }
    $weeklyCount++
    if (-not $weeklyApps.ContainsKey($appId)) { $weeklyApps[$appId] = [ordered]@{ label = $label; count = 0 } }
    $weeklyApps[$appId].count++
    if ($entry.TimeCreated -ge $today) {
      $dailyCount++
      if (-not $dailyApps.ContainsKey($appId)) { $dailyApps[$appId] = [ordered]@{ label = $label; count = 0 } }
      $dailyApps[$appId].count++
    }
  }
  $result = [ordered]@{
    success = $true
    dayKey = $today.ToString('yyyy-MM-dd')
    weekKey = $weekStart.ToString('yyyy-MM-dd')
    dailyCount = $dailyCount
    weeklyCount = $weeklyCount
    dailyApps = $dailyApps
    weeklyApps = $weeklyApps
  }
  $result | ConvertTo-Json -Compress -Depth 8
} catch {
  '{"success":false}'
}
