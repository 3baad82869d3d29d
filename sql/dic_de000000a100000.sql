/* The service's own tables in the ERP's dictionary database. */
SET ANSI_NULLS ON
GO
SET QUOTED_IDENTIFIER ON
GO
/* Version row of the schema and the service's HTTP port. */
CREATE TABLE [OVGateDB_Param] (
  [id] INT NOT NULL PRIMARY KEY,
  [version] VARCHAR(20) NULL,
  [puerto_https] INT NULL
);
/* Paired mobile devices. */
CREATE TABLE [OVGateDB_Device] (
  [id] VARCHAR(100) NOT NULL PRIMARY KEY,
  [device_name] VARCHAR(100) NULL,
  [secretkey] VARCHAR(200) NULL,
  [date] DATETIME NULL,
  [state] INT NULL,
  [date_sys] DATETIME NULL
);
/* Network ticket printers. */
CREATE TABLE [OVGateDB_ImpresoraIP] (
  [id_impresora_ip] INT NOT NULL PRIMARY KEY,
  [descripcion] VARCHAR(60) NULL,
  [ip_dns] VARCHAR(100) NULL,
  [puerto] INT NULL
);
